// Reference ids from an independent byte-level BPE implementation
// (npm's @huggingface/tokenizers, pinned in package.json) for the tokenizer
// tests: reads {"tokenizer", "config", "texts", "ids"} as JSON on stdin and
// prints, per text, its ids with and without special tokens, and, per id
// list, its decoding with and without the special tokens.
import { Tokenizer } from "@huggingface/tokenizers";
import { readFileSync } from "node:fs";

const input = JSON.parse(readFileSync(0, "utf8"));
const tokenizer = new Tokenizer(JSON.parse(readFileSync(input.tokenizer, "utf8")),
                                JSON.parse(readFileSync(input.config, "utf8")));
const result = {
    encoded: input.texts.map((text) => ({
        withSpecial: tokenizer.encode(text, { add_special_tokens: true }).ids,
        withoutSpecial: tokenizer.encode(text, { add_special_tokens: false }).ids,
    })),
    // It refuses to decode nothing; nothing decodes to the empty text.
    decoded: input.ids.map((ids) => ({
        withSpecial: ids.length ? tokenizer.decode(ids, { skip_special_tokens: false }) : "",
        withoutSpecial: ids.length ? tokenizer.decode(ids, { skip_special_tokens: true }) : "",
    })),
};
process.stdout.write(JSON.stringify(result));

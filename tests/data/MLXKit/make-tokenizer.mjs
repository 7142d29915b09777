// Writes tokenizer.json and tokenizer_config.json: a small byte-level BPE
// tokenizer in the layout of the Qwen3 family's (NFC, the family's split
// pattern, byte-level pre-tokenizer and decoder, ChatML special tokens), with
// merges learned from the little corpus below. Deterministic: running it again
// gives the same files.
//
//     node tests/data/MLXKit/make-tokenizer.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const mergeCount = 480;

const splitPattern =
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";
// JavaScript has no inline (?i:...) groups before Node 23; for learning merges
// a case-blind whole pattern splits the corpus just as well.
const trainingSplit = new RegExp(splitPattern.replace("(?i:", "(?:"), "giu");

const corpus = `
The quick brown fox jumps over the lazy dog. The dog didn't care; it's sleeping.
We'll read the file, then write the results to the output folder and print them.
def tokenize(text):
    return [token for token in text.split() if token]

for (int i = 0; i < count; ++i) {
    total += values[i];
}
const answer = await fetch("https://example.com/api/v1/items?limit=10");
import json, sys
print(json.dumps({"name": "pellox", "version": 1}, indent=2))
The model answers the question with a short reply and calls a tool when needed.
今天天气很好，我们去公园散步吧。机器学习模型在本地运行。
日本語のテキストも少し入れておきます。東京は大きな都市です。
한국어 문장도 조금 있습니다.
Emoji: 🙂 👍🏽 🚀 ❤️ 🇩🇪 and more 🙂🙂.
Numbers 12345 and 3.14159 and 2026-12-17.
    indented    text   with   runs   of   spaces
\t\ttabs\tand\nnew lines\n\n\nend
`.repeat(3);

// GPT-2's byte-to-character table: printable bytes stand for themselves, the
// others move up past 255 in byte order.
function bytesToUnicode() {
    const bs = [];
    for (let b = 33; b <= 126; ++b) bs.push(b);
    for (let b = 161; b <= 172; ++b) bs.push(b);
    for (let b = 174; b <= 255; ++b) bs.push(b);
    const cs = [...bs];
    let n = 0;
    for (let b = 0; b < 256; ++b) {
        if (!bs.includes(b)) {
            bs.push(b);
            cs.push(256 + n++);
        }
    }
    return bs.map((b, i) => [b, String.fromCharCode(cs[i])]);
}

const byteTable = bytesToUnicode();
const byteChar = new Map(byteTable);
const encoder = new TextEncoder();
const toByteLevel = (s) => [...encoder.encode(s)].map((b) => byteChar.get(b)).join("");

const vocab = {};
let nextId = 0;
for (const [, ch] of byteTable) vocab[ch] = nextId++;

// Word counts of the pre-tokenized corpus, each word a list of symbols.
const counts = new Map();
for (const piece of corpus.normalize("NFC").match(trainingSplit)) {
    const word = toByteLevel(piece);
    counts.set(word, (counts.get(word) ?? 0) + 1);
}
const words = [...counts.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([w, c]) => ({ symbols: [...w], count: c }));

const merges = [];
for (let m = 0; m < mergeCount; ++m) {
    const pairs = new Map();
    for (const { symbols, count } of words) {
        for (let i = 0; i + 1 < symbols.length; ++i) {
            const key = symbols[i] + "\u0000" + symbols[i + 1];
            pairs.set(key, (pairs.get(key) ?? 0) + count);
        }
    }
    let best = null;
    let bestCount = 1;
    for (const [key, count] of pairs) {
        if (count > bestCount || (count === bestCount && best !== null && key < best)) {
            best = key;
            bestCount = count;
        }
    }
    if (best === null) break;
    const [a, b] = best.split("\u0000");
    merges.push([a, b]);
    if (!(a + b in vocab)) vocab[a + b] = nextId++;
    for (const word of words) {
        const out = [];
        for (let i = 0; i < word.symbols.length; ++i) {
            if (i + 1 < word.symbols.length && word.symbols[i] === a && word.symbols[i + 1] === b) {
                out.push(a + b);
                ++i;
            } else {
                out.push(word.symbols[i]);
            }
        }
        word.symbols = out;
    }
}

const added = [
    ["<|endoftext|>", true],
    ["<|im_start|>", true],
    ["<|im_end|>", true],
    ["<tool_call>", false],
    ["</tool_call>", false],
].map(([content, special]) => ({
    id: nextId++,
    content,
    single_word: false,
    lstrip: false,
    rstrip: false,
    normalized: false,
    special,
}));

const tokenizer = {
    version: "1.0",
    truncation: null,
    padding: null,
    added_tokens: added,
    normalizer: { type: "NFC" },
    pre_tokenizer: {
        type: "Sequence",
        pretokenizers: [
            { type: "Split", pattern: { Regex: splitPattern }, behavior: "Isolated", invert: false },
            { type: "ByteLevel", add_prefix_space: false, trim_offsets: false, use_regex: false },
        ],
    },
    post_processor: { type: "ByteLevel", add_prefix_space: false, trim_offsets: false, use_regex: false },
    decoder: { type: "ByteLevel", add_prefix_space: false, trim_offsets: false, use_regex: false },
    model: {
        type: "BPE",
        dropout: null,
        unk_token: null,
        continuing_subword_prefix: "",
        end_of_word_suffix: "",
        fuse_unk: false,
        byte_fallback: false,
        ignore_merges: false,
        vocab,
        merges: merges.map(([a, b]) => `${a} ${b}`),
    },
};

const config = {
    add_prefix_space: false,
    added_tokens_decoder: Object.fromEntries(added.map(({ id, ...rest }) => [String(id), rest])),
    bos_token: null,
    chat_template: readFileSync(join(here, "qwen3-instruct-chat-template.jinja"), "utf8"),
    clean_up_tokenization_spaces: false,
    eos_token: "<|im_end|>",
    errors: "replace",
    model_max_length: 262144,
    pad_token: "<|endoftext|>",
    split_special_tokens: false,
    tokenizer_class: "Qwen2Tokenizer",
    unk_token: null,
};

writeFileSync(join(here, "tokenizer.json"), JSON.stringify(tokenizer, null, 2) + "\n");
writeFileSync(join(here, "tokenizer_config.json"), JSON.stringify(config, null, 2) + "\n");
console.log(`vocabulary ${nextId} tokens, ${merges.length} merges`);

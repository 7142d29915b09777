#!/usr/bin/python3
"""Writes a long model reply in markdown for MarkdownTextBench: headings,
paragraphs with inline code, strong text and links, bullet and ordered lists,
quotes, fenced code (some lines far wider than the view) and pipe tables.
Deterministic for a given size: python3 gen_reply.py BYTES OUT"""
import random
import sys

WORDS = ("the data frame reader keeps every row in memory before writing the first batch so large "
         "imports fail we read chunks parse types once and write each chunk as soon as it is ready "
         "column index value result test timing memory file path schema query cache table model").split()


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def sentence(rng):
    s = words(rng, rng.randint(6, 18))
    r = rng.random()
    if r < 0.2:
        s += f" with `{rng.choice(WORDS)}_{rng.randint(1, 99)}()`"
    elif r < 0.35:
        s += f" and **{words(rng, 2)}**"
    elif r < 0.45:
        s += f" (see [{words(rng, 2)}](https://example.com/{rng.choice(WORDS)}))"
    elif r < 0.5:
        s += f" in *{words(rng, 3)}*"
    return s[0].upper() + s[1:] + "."


def paragraph(rng):
    lines = [" ".join(sentence(rng) for _ in range(rng.randint(1, 3))) for _ in range(rng.randint(1, 3))]
    return "\n".join(lines)


def code(rng):
    out = ["```python"]
    for i in range(rng.randint(4, 30)):
        indent = "    " * rng.randint(0, 3)
        if rng.random() < 0.1:
            out.append(indent + "values = [" + ", ".join(str(rng.randint(0, 10**6)) for _ in range(40)) + "]")
        else:
            out.append(f"{indent}{rng.choice(WORDS)}_{i} = {rng.choice(WORDS)}({rng.randint(0, 999)}, {words(rng, 2)!r})")
    out.append("```")
    return "\n".join(out)


def table(rng):
    cols = rng.randint(2, 5)
    rows = [[words(rng, rng.randint(1, 3)) for _ in range(cols)] for _ in range(rng.randint(2, 10))]
    out = ["| " + " | ".join(f"**{words(rng, 1)}**" if c == 0 else words(rng, 1) for c in range(cols)) + " |",
           "|" + "|".join(rng.choice([":---", "---:", "---"]) for _ in range(cols)) + "|"]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


def block(rng):
    r = rng.random()
    if r < 0.08:
        return "#" * rng.randint(1, 3) + " " + words(rng, rng.randint(2, 6)).capitalize()
    if r < 0.45:
        return paragraph(rng)
    if r < 0.6:
        return "\n".join("- " + sentence(rng) for _ in range(rng.randint(2, 6)))
    if r < 0.7:
        return "\n".join(f"{i + 1}. " + sentence(rng) for i in range(rng.randint(2, 6)))
    if r < 0.75:
        return "> " + sentence(rng)
    if r < 0.9:
        return code(rng)
    return table(rng)


def main():
    size, out = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(49)
    parts, total = [], 0
    while total < size:
        b = block(rng)
        parts.append(b)
        total += len(b) + 2
    text = "\n\n".join(parts)[:size]
    with open(out, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes a tiny Qwen3-architecture model with random weights into a folder
(config.json and model.safetensors, the safetensors layout written by hand)
and answers with reference logits from a plain numpy forward pass.

Input on stdin (JSON): directory, seed, quantized (4-bit affine, groups of 64,
bf16 scales and biases, as MLX stores them), dtype ("bf16" or "f32" for the
unquantised tensors), tie (tied embedding as output head), prompt (token ids),
feed (token ids fed one at a time after the prompt), greedy (number of tokens
to generate greedily after the prompt).

Output (JSON): prefill (logits after the prompt), decode (logits after each
fed token), greedy (the greedily generated ids).

numpy has no bfloat16: bf16 tensors are uint16 bit patterns, rounded to
nearest even, and the reference uses exactly the values they hold.
"""
import json
import struct
import sys

import numpy as np

cfg_in = json.load(sys.stdin)
rng = np.random.default_rng(cfg_in.get("seed", 1))
quantized = cfg_in.get("quantized", False)
dtype = cfg_in.get("dtype", "bf16")
tie = cfg_in.get("tie", True)

hidden, layers, heads, kv_heads, head_dim = 64, 2, 4, 2, 16
intermediate, vocab, group = 128, 736, 64
eps, theta = 1e-6, 10000.0
eos = [729, 727]


def to_bf16_bits(a):
    bits = np.asarray(a, dtype=np.float32).view(np.uint32).astype(np.uint64)
    bits = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16
    return bits.astype(np.uint16)


def from_bf16_bits(b):
    return (b.astype(np.uint32) << 16).view(np.float32).astype(np.float64)


tensors = {}   # name -> (dtype tag, numpy array as stored)
weights = {}   # name -> float64 array the reference uses


def plain(name, values):
    values = np.asarray(values, dtype=np.float32)
    if dtype == "bf16":
        stored = to_bf16_bits(values)
        tensors[name] = ("BF16", stored)
        weights[name] = from_bf16_bits(stored)
    else:
        tensors[name] = ("F32", values)
        weights[name] = values.astype(np.float64)


def quantize(name, w):
    rows, cols = w.shape
    g = w.reshape(rows, cols // group, group)
    lo, hi = g.min(axis=2), g.max(axis=2)
    scales = to_bf16_bits(np.maximum((hi - lo) / 15.0, 1e-8))
    biases = to_bf16_bits(lo)
    s, b = from_bf16_bits(scales), from_bf16_bits(biases)
    q = np.clip(np.rint((g - b[:, :, None]) / s[:, :, None]), 0, 15).astype(np.uint32)
    # Eight 4-bit values per word, the first in the lowest nibble.
    q8 = q.reshape(rows, cols // 8, 8)
    packed = np.zeros((rows, cols // 8), dtype=np.uint32)
    for j in range(8):
        packed |= q8[:, :, j] << np.uint32(4 * j)
    tensors[name + ".weight"] = ("U32", packed)
    tensors[name + ".scales"] = ("BF16", scales)
    tensors[name + ".biases"] = ("BF16", biases)
    weights[name + ".weight"] = (q * s[:, :, None] + b[:, :, None]).reshape(rows, cols)


def linear(name, rows, cols, scale):
    w = rng.normal(0.0, scale, size=(rows, cols)).astype(np.float32)
    if quantized:
        quantize(name, w)
    else:
        plain(name + ".weight", w)


linear("model.embed_tokens", vocab, hidden, 1.0)
for i in range(layers):
    p = f"model.layers.{i}."
    plain(p + "input_layernorm.weight", rng.uniform(0.8, 1.2, hidden))
    plain(p + "post_attention_layernorm.weight", rng.uniform(0.8, 1.2, hidden))
    plain(p + "self_attn.q_norm.weight", rng.uniform(0.8, 1.2, head_dim))
    plain(p + "self_attn.k_norm.weight", rng.uniform(0.8, 1.2, head_dim))
    linear(p + "self_attn.q_proj", heads * head_dim, hidden, 0.15)
    linear(p + "self_attn.k_proj", kv_heads * head_dim, hidden, 0.15)
    linear(p + "self_attn.v_proj", kv_heads * head_dim, hidden, 0.15)
    linear(p + "self_attn.o_proj", hidden, heads * head_dim, 0.15)
    linear(p + "mlp.gate_proj", intermediate, hidden, 0.15)
    linear(p + "mlp.up_proj", intermediate, hidden, 0.15)
    linear(p + "mlp.down_proj", hidden, intermediate, 0.1)
plain("model.norm.weight", rng.uniform(0.8, 1.2, hidden))
if not tie:
    linear("lm_head", vocab, hidden, 0.2)

config = {
    "model_type": "qwen3",
    "architectures": ["Qwen3ForCausalLM"],
    "hidden_size": hidden,
    "num_hidden_layers": layers,
    "num_attention_heads": heads,
    "num_key_value_heads": kv_heads,
    "head_dim": head_dim,
    "intermediate_size": intermediate,
    "vocab_size": vocab,
    "rms_norm_eps": eps,
    "rope_theta": theta,
    "max_position_embeddings": 4096,
    "tie_word_embeddings": tie,
    "eos_token_id": eos,
    "torch_dtype": "bfloat16",
}
if quantized:
    config["quantization"] = {"group_size": group, "bits": 4}

directory = cfg_in["directory"]
with open(directory + "/config.json", "w") as f:
    json.dump(config, f, indent=2)

# safetensors: an 8-byte little-endian header length, the JSON header, the data.
header, blobs, offset = {"__metadata__": {"format": "mlx"}}, [], 0
for name in sorted(tensors):
    tag, array = tensors[name]
    raw = np.ascontiguousarray(array).astype(array.dtype.newbyteorder("<")).tobytes()
    header[name] = {"dtype": tag, "shape": list(array.shape), "data_offsets": [offset, offset + len(raw)]}
    blobs.append(raw)
    offset += len(raw)
head = json.dumps(header).encode()
head += b" " * (-len(head) % 8)
with open(directory + "/model.safetensors", "wb") as f:
    f.write(struct.pack("<Q", len(head)))
    f.write(head)
    for raw in blobs:
        f.write(raw)


# The reference forward pass, in float64.
def rms_norm(x, w):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * w


def rope(x, positions):
    half = head_dim // 2
    inv = theta ** (-np.arange(half, dtype=np.float64) * 2.0 / head_dim)
    angles = positions[:, None] * inv[None, :]
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]
    x1, x2 = x[..., :half], x[..., half:]
    return np.concatenate([x1 * cos - x2 * sin, x1 * sin + x2 * cos], axis=-1)


cache = [{"k": np.zeros((0, kv_heads, head_dim)), "v": np.zeros((0, kv_heads, head_dim))} for _ in range(layers)]


def forward(tokens):
    """Runs `tokens` after what the cache holds; returns the last token's logits."""
    start = cache[0]["k"].shape[0]
    n = len(tokens)
    positions = np.arange(start, start + n, dtype=np.float64)
    x = weights["model.embed_tokens.weight"][tokens]
    for i in range(layers):
        p = f"model.layers.{i}."
        h = rms_norm(x, weights[p + "input_layernorm.weight"])
        q = (h @ weights[p + "self_attn.q_proj.weight"].T).reshape(n, heads, head_dim)
        k = (h @ weights[p + "self_attn.k_proj.weight"].T).reshape(n, kv_heads, head_dim)
        v = (h @ weights[p + "self_attn.v_proj.weight"].T).reshape(n, kv_heads, head_dim)
        q = rope(rms_norm(q, weights[p + "self_attn.q_norm.weight"]), positions)
        k = rope(rms_norm(k, weights[p + "self_attn.k_norm.weight"]), positions)
        cache[i]["k"] = np.concatenate([cache[i]["k"], k])
        cache[i]["v"] = np.concatenate([cache[i]["v"], v])
        keys, values = cache[i]["k"], cache[i]["v"]
        total = keys.shape[0]
        out = np.zeros((n, heads, head_dim))
        for hd in range(heads):
            kv = hd // (heads // kv_heads)
            scores = q[:, hd, :] @ keys[:, kv, :].T / np.sqrt(head_dim)
            mask = np.arange(total)[None, :] > (start + np.arange(n))[:, None]
            scores[mask] = -np.inf
            scores -= scores.max(axis=1, keepdims=True)
            probs = np.exp(scores)
            probs /= probs.sum(axis=1, keepdims=True)
            out[:, hd, :] = probs @ values[:, kv, :]
        x = x + out.reshape(n, heads * head_dim) @ weights[p + "self_attn.o_proj.weight"].T
        h = rms_norm(x, weights[p + "post_attention_layernorm.weight"])
        gate = h @ weights[p + "mlp.gate_proj.weight"].T
        up = h @ weights[p + "mlp.up_proj.weight"].T
        x = x + (gate / (1.0 + np.exp(-gate)) * up) @ weights[p + "mlp.down_proj.weight"].T
    x = rms_norm(x[-1], weights["model.norm.weight"])
    head = weights["model.embed_tokens.weight" if tie else "lm_head.weight"]
    return head @ x


def reset():
    for c in cache:
        c["k"] = np.zeros((0, kv_heads, head_dim))
        c["v"] = np.zeros((0, kv_heads, head_dim))


prompt = cfg_in.get("prompt", [])
result = {"prefill": [], "decode": [], "greedy": []}
if prompt:
    result["prefill"] = forward(prompt).tolist()
    for token in cfg_in.get("feed", []):
        result["decode"].append(forward([token]).tolist())
    reset()
    logits = forward(prompt)
    for _ in range(cfg_in.get("greedy", 0)):
        token = int(np.argmax(logits))
        result["greedy"].append(token)
        if token in eos:
            break
        logits = forward([token])
json.dump(result, sys.stdout)

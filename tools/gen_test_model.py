#!/usr/bin/python3
"""Generates the small embedding model the build uses for tests, benchmarks and local runs.

The model is a real ONNX graph with the interface of a BERT-style sentence encoder: three int64
inputs "input_ids", "attention_mask" and "token_type_ids" of shape [1, n] and one float output of
shape [1, n, 384]. Each token's output row comes from a fixed table drawn from a seeded generator,
so the files are the same on every build. Words that mean the same (dragon / wyrm / drake) share
most of their row, so mean-pooled vectors of texts that share words or ideas lie close together
and searching by meaning visibly works on sample data.

Besides the models folder it writes a few deliberately odd models for the service's error and
pooling tests.

Run with Debian's interpreter (python3-onnx, numpy): /usr/bin/python3 tools/gen_test_model.py
--models-dir build/models --test-models-dir build/test-models
"""

import argparse
import json
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HIDDEN = 384
OPSET = 13
SEED = 20240611

SPECIAL_TOKENS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]

# Words of one group get rows close to each other.
CONCEPTS = [
    ["dragon", "wyrm", "drake", "wyvern"],
    ["orc", "goblin", "greenskin", "troll", "ogre"],
    ["elf", "elves", "elven", "fey"],
    ["dwarf", "dwarves", "dwarven"],
    ["knight", "paladin", "warrior", "soldier", "fighter"],
    ["wizard", "mage", "sorcerer", "witch", "warlock"],
    ["skeleton", "undead", "zombie", "lich", "ghost", "vampire"],
    ["tank", "vehicle", "truck", "walker", "mech", "robot"],
    ["terrain", "scenery", "ruins", "wall", "tower", "castle", "house", "building"],
    ["tree", "forest", "plant", "rock", "hill"],
    ["spaceship", "starship", "ship", "space", "scifi", "science", "fiction", "sci", "fi"],
    ["bust", "statue", "figure", "miniature", "mini", "minis", "model"],
    ["sword", "axe", "weapon", "bow", "spear", "shield", "armor", "armour"],
    ["cat", "dog", "wolf", "bear", "horse", "beast", "animal"],
    ["demon", "devil", "fiend", "daemon"],
    ["cleric", "priest", "monk", "healer"],
    ["dice", "tower", "tray", "box", "organizer", "holder"],
    ["vase", "pot", "cup", "bowl", "planter"],
]

OTHER_WORDS = (
    "the a an of and or in on with for to from by at red blue green black white gold silver dark "
    "light big small large tiny giant ancient old new fantasy pack set bundle base bases scale "
    "resin print printed support supports presupported fdm sla stl file files part parts kit "
    "head arm arms leg legs body pose posed version alt alternative free premium collection "
    "army squad unit hero heroes boss monster monsters creature creatures character characters "
    "tabletop wargame rpg dnd d&d campaign dungeon dungeons city village town temple tomb cave "
    "water fire ice stone wood metal steel iron bone flying winged sitting standing"
).split()

PUNCTUATION = list("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
LETTERS = list("abcdefghijklmnopqrstuvwxyz0123456789")
SUFFIXES = ["##s", "##es", "##ed", "##ing", "##er", "##ly"]


def build_vocabulary():
    vocab = []
    seen = set()
    for token in SPECIAL_TOKENS + [w for group in CONCEPTS for w in group] + OTHER_WORDS + PUNCTUATION + LETTERS:
        if token not in seen:
            seen.add(token)
            vocab.append(token)
    for token in SUFFIXES + ["##" + c for c in LETTERS]:
        if token not in seen:
            seen.add(token)
            vocab.append(token)
    return vocab


def build_table(vocab):
    rng = np.random.default_rng(SEED)
    table = rng.standard_normal((len(vocab), HIDDEN)).astype(np.float32)
    index = {token: i for i, token in enumerate(vocab)}
    # A word of a group is mostly its group's direction plus a little of its own.
    for group in CONCEPTS:
        centre = rng.standard_normal(HIDDEN).astype(np.float32)
        for word in group:
            table[index[word]] = centre + 0.35 * table[index[word]]
    # Markers and word pieces carry little meaning: they stay short so they barely move a mean.
    for token in SPECIAL_TOKENS + PUNCTUATION:
        table[index[token]] *= 0.05
    for token in vocab:
        if token.startswith("##"):
            table[index[token]] *= 0.2
    table[index["[PAD]"]] = 0.0
    return table


def tokenizer_description(vocab, max_chars=100):
    added = [
        {
            "id": i,
            "content": token,
            "single_word": False,
            "lstrip": False,
            "rstrip": False,
            "normalized": False,
            "special": True,
        }
        for i, token in enumerate(SPECIAL_TOKENS)
    ]
    ids = {token: i for i, token in enumerate(vocab)}
    return {
        "version": "1.0",
        "truncation": {"direction": "Right", "max_length": 512, "strategy": "LongestFirst", "stride": 0},
        "padding": None,
        "added_tokens": added,
        "normalizer": {
            "type": "BertNormalizer",
            "clean_text": True,
            "handle_chinese_chars": True,
            "strip_accents": None,
            "lowercase": True,
        },
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [
                {"SpecialToken": {"id": "[CLS]", "type_id": 0}},
                {"Sequence": {"id": "A", "type_id": 0}},
                {"SpecialToken": {"id": "[SEP]", "type_id": 0}},
            ],
            "pair": [
                {"SpecialToken": {"id": "[CLS]", "type_id": 0}},
                {"Sequence": {"id": "A", "type_id": 0}},
                {"SpecialToken": {"id": "[SEP]", "type_id": 0}},
                {"Sequence": {"id": "B", "type_id": 1}},
                {"SpecialToken": {"id": "[SEP]", "type_id": 1}},
            ],
            "special_tokens": {
                "[CLS]": {"id": "[CLS]", "ids": [ids["[CLS]"]], "tokens": ["[CLS]"]},
                "[SEP]": {"id": "[SEP]", "ids": [ids["[SEP]"]], "tokens": ["[SEP]"]},
            },
        },
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {
            "type": "WordPiece",
            "unk_token": "[UNK]",
            "continuing_subword_prefix": "##",
            "max_input_chars_per_word": max_chars,
            "vocab": ids,
        },
    }


def int_input(name):
    return helper.make_tensor_value_info(name, TensorProto.INT64, [1, "n"])


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="quillbox")
    model.ir_version = 8
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.save(model, path)


def lookup_graph(table, name="embedding-lookup"):
    """Per-token rows of `table`, zeroed where the attention mask is 0, plus a zero type row."""
    nodes = [
        helper.make_node("Gather", ["word_table", "input_ids"], ["words"], axis=0),
        helper.make_node("Gather", ["type_table", "token_type_ids"], ["types"], axis=0),
        helper.make_node("Add", ["words", "types"], ["summed"]),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_3d"]),
        helper.make_node("Mul", ["summed", "mask_3d"], ["last_hidden_state"]),
    ]
    initializers = [
        numpy_helper.from_array(table, "word_table"),
        numpy_helper.from_array(np.zeros((2, table.shape[1]), dtype=np.float32), "type_table"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
    ]
    return helper.make_graph(
        nodes,
        name,
        [int_input("input_ids"), int_input("attention_mask"), int_input("token_type_ids")],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", table.shape[1]])],
        initializers,
    )


def affine_table(vocab_size):
    """Row i, column j is i * (j + 1) / 384 + (1 if j is even else -1): tests derive it by hand."""
    ids = np.arange(vocab_size, dtype=np.float32)[:, None]
    cols = np.arange(HIDDEN, dtype=np.float32)[None, :]
    offset = np.where(np.arange(HIDDEN) % 2 == 0, 1.0, -1.0).astype(np.float32)[None, :]
    return (ids * (cols + 1.0) / HIDDEN + offset).astype(np.float32)


def pooled_graph(table):
    """Output [1, H]: the row of the first token only, as an already pooled model would give."""
    graph = lookup_graph(table, "pooled")
    graph.node.append(helper.make_node("Gather", ["last_hidden_state", "zero"], ["pooled"], axis=1))
    graph.initializer.append(numpy_helper.from_array(np.array(0, dtype=np.int64), "zero"))
    del graph.output[:]
    graph.output.append(helper.make_tensor_value_info("pooled", TensorProto.FLOAT, [1, table.shape[1]]))
    return graph


def scalar_graph(table):
    """Output is a float scalar: no dimensions at all."""
    graph = lookup_graph(table, "scalar")
    graph.node.append(helper.make_node("ReduceSum", ["last_hidden_state"], ["total"], keepdims=0))
    del graph.output[:]
    graph.output.append(helper.make_tensor_value_info("total", TensorProto.FLOAT, []))
    return graph


def int_output_graph():
    """First output holds int64 values, not floats."""
    return helper.make_graph(
        [
            helper.make_node("Add", ["input_ids", "token_type_ids"], ["ids_out"]),
            helper.make_node("Add", ["ids_out", "attention_mask"], ["ids_sum"]),
        ],
        "int-output",
        [int_input("input_ids"), int_input("attention_mask"), int_input("token_type_ids")],
        [helper.make_tensor_value_info("ids_sum", TensorProto.INT64, [1, "n"])],
    )


def two_input_graph(table):
    """Lacks "token_type_ids": running it with all three inputs fails."""
    return helper.make_graph(
        [helper.make_node("Gather", ["word_table", "input_ids"], ["out"], axis=0)],
        "two-inputs",
        [int_input("input_ids"), int_input("attention_mask")],
        [helper.make_tensor_value_info("out", TensorProto.FLOAT, [1, "n", HIDDEN])],
        [numpy_helper.from_array(table, "word_table")],
    )


def write_json(value, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


SYNONYMS = [
    ["dragon", "wyrm", "drake", "wyvern"],
    ["orc", "goblin", "greenskin"],
    ["sci-fi", "scifi", "science fiction"],
    ["terrain", "scenery"],
    ["tank", "vehicle"],
    ["undead", "skeleton", "zombie"],
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--models-dir", required=True)
    parser.add_argument("--test-models-dir", required=True)
    args = parser.parse_args()

    vocab = build_vocabulary()
    description = tokenizer_description(vocab)

    save(lookup_graph(build_table(vocab)), os.path.join(args.models_dir, "model.onnx"))
    write_json(description, os.path.join(args.models_dir, "tokenizer.json"))
    write_json(SYNONYMS, os.path.join(args.models_dir, "synonym_map.json"))

    affine = affine_table(len(vocab))
    variants = {
        "affine": lookup_graph(affine, "affine"),
        "pooled": pooled_graph(affine),
        "scalar-output": scalar_graph(affine),
        "int-output": int_output_graph(),
        "two-inputs": two_input_graph(affine),
    }
    for name, graph in variants.items():
        folder = os.path.join(args.test_models_dir, name)
        save(graph, os.path.join(folder, "model.onnx"))
        write_json(description, os.path.join(folder, "tokenizer.json"))
    write_json([["orc", "goblin"]], os.path.join(args.test_models_dir, "affine", "synonym_map.json"))


if __name__ == "__main__":
    main()

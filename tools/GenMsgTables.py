#!/usr/bin/env python3
"""Generates the game protocol's message tables from their one text source.

Reads Vh/Char/CharMsgTables.txt (the definitions of every game module's
messages, see its header) and writes:
  Vh/Char/Gen/CharMsgRecords.h   the module list, a record struct per client
                                 message with its size asserted, the
                                 generated senders' declarations
  Vh/Char/Gen/CharMsgTables.inc  the definitions and the per-module send
                                 and receive tables
  Vh/Char/Gen/CharMsgSenders.inc the senders made from the definitions
Before anything is written every definition is checked: known field types,
counts within the protocol's limits, ids unique per direction across all
modules, and each client message's record bytes equal to its stated size.

Usage: tools/GenMsgTables.py [--check] [--root DIR]
  --check   compare the generated text with the files instead of writing;
            exit 1 naming the first file that differs
  --root    the source tree (default: this script's parent folder)
"""

import os
import sys

from GenOutput import parse_args, write_or_check

SOURCE = os.path.join("Vh", "Char", "CharMsgTables.txt")
OUT_FOLDER = os.path.join("Vh", "Char", "Gen")
SEND_FIELD_LIMIT = 512  # the client's sending direction
RECV_FIELD_LIMIT = 4096
MAX_STRUCT_COUNT = 128
MAX_RECORD = 8192
ATTRS = ("nosender", "hand", "ignore", "uitext")

DWORD, VEC1, VEC2, VEC3, INT, BYTES, VAR_BYTES, STRING, INT_ALT, BYTES_ALT, VAR_BYTES_ALT, VAR_COUNT, STRUCT = range(13)


class GenError(Exception):
    pass


class Msg:
    def __init__(self, module, up, msg_id, words, size, attrs, name, line):
        self.module = module
        self.up = up
        self.id = msg_id
        self.words = words
        self.size = size
        self.attrs = attrs
        self.name = name
        self.line = line


def field_record_bytes(word, last_var):
    t = word & 0xF
    count = word >> 8
    if t in (DWORD, VEC1, INT, INT_ALT, VAR_COUNT, STRUCT):
        return 4
    if t == VEC2:
        return 8
    if t == VEC3:
        return 12
    if t in (BYTES, BYTES_ALT):
        return count
    if t == STRING:
        return 2 * count
    return last_var


def layout(msg):
    """Checks a definition; returns (record bytes, send record bytes)."""
    where = f"line {msg.line}: message {msg.id}"
    limit = SEND_FIELD_LIMIT if msg.up else RECV_FIELD_LIMIT
    size = 4
    last_var = 0
    struct_start = 0
    struct_count = 0
    for word in msg.words:
        t = word & 0xF
        code = (word >> 4) & 0xF
        count = word >> 8
        cur_var = 0
        if t > STRUCT:
            raise GenError(f"{where}: field word {word:#x} has no type {t}")
        if t in (INT, INT_ALT) and not 1 <= count <= 4:
            raise GenError(f"{where}: an integer of {count} bytes")
        if t in (BYTES, BYTES_ALT) and not 1 <= count <= limit:
            raise GenError(f"{where}: a blob of {count} bytes")
        if t in (VAR_BYTES, VAR_BYTES_ALT) and not last_var:
            raise GenError(f"{where}: array data without its count")
        if t == STRING and (not 1 <= count <= limit // 2 or count & 1 or code != 1):
            raise GenError(f"{where}: a bad string field {word:#x}")
        if t == VAR_COUNT:
            cur_var = count << code
            if last_var or not 1 <= cur_var <= limit:
                raise GenError(f"{where}: a bad array count {word:#x}")
        if t == STRUCT:
            if struct_start or not 1 <= count <= MAX_STRUCT_COUNT:
                raise GenError(f"{where}: a bad repeated group {word:#x}")
            struct_count = count
        if t not in (VAR_BYTES, VAR_BYTES_ALT) and last_var:
            raise GenError(f"{where}: an array count not followed by its data")
        size += field_record_bytes(word, last_var)
        if t == STRUCT:
            struct_start = size
        last_var = cur_var
    if last_var:
        raise GenError(f"{where}: an array count not followed by its data")
    send = size
    if struct_start:
        item = size - struct_start
        if not item:
            raise GenError(f"{where}: a repeated group without fields")
        send = struct_start + struct_count * item
        size += struct_count * item
    if size > MAX_RECORD:
        raise GenError(f"{where}: a record of {size} bytes")
    return size, send


def parse_words(tokens, where):
    words = []
    for tok in tokens:
        if tok == "-":
            continue
        word, _, times = tok.partition("*")
        try:
            value = int(word, 16)
            n = int(times) if times else 1
        except ValueError:
            raise GenError(f"{where}: '{tok}' is not a field word") from None
        if n < 1:
            raise GenError(f"{where}: '{tok}' repeats nothing")
        words += [value] * n
    return words


def parse(text):
    modules = []
    msgs = []
    module = None
    for number, raw in enumerate(text.split("\n"), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        where = f"line {number}"
        if line[0] == "module":
            if len(line) != 2 or line[1] in modules:
                raise GenError(f"{where}: a module needs one new name")
            module = line[1]
            modules.append(module)
            continue
        if line[0] not in ("up", "down") or len(line) < 3:
            raise GenError(f"{where}: expected 'module', 'up' or 'down'")
        if module is None:
            raise GenError(f"{where}: a message before the first module")
        up = line[0] == "up"
        try:
            msg_id = int(line[1])
        except ValueError:
            raise GenError(f"{where}: '{line[1]}' is not a message id") from None
        size = None
        attrs = set()
        name = None
        tokens = []
        for tok in line[2:]:
            if tok.startswith("="):
                size = int(tok[1:])
            elif tok.startswith("@name="):
                name = tok[6:]
            elif tok.startswith("@"):
                if tok[1:] not in ATTRS:
                    raise GenError(f"{where}: unknown attribute '{tok}'")
                attrs.add(tok[1:])
            else:
                tokens.append(tok)
        if up and size is None:
            raise GenError(f"{where}: a client message needs its record bytes (=N)")
        msgs.append(Msg(module, up, msg_id, parse_words(tokens, where), size, attrs, name, number))
    return modules, msgs


def check(modules, msgs):
    seen = {}
    for msg in msgs:
        key = (msg.up, msg.id)
        if key in seen:
            raise GenError(f"line {msg.line}: {'client' if msg.up else 'server'} message {msg.id} "
                           f"is already defined on line {seen[key]}")
        seen[key] = msg.line
        size, send = layout(msg)
        msg.record_bytes = size
        if msg.up and send != msg.size:
            raise GenError(f"line {msg.line}: message {msg.id} has {send} record bytes, not {msg.size}")


def c_name(module):
    return module.replace("-", "_").upper()


def field_decls(words, first, indent):
    """C++ members of a record; returns (lines, natural size)."""
    lines = []
    offset = 0
    i = 0
    while i < len(words):
        word = words[i]
        t = word & 0xF
        code = (word >> 4) & 0xF
        count = word >> 8
        name = f"f{first + i}"
        if t in (DWORD, VEC1, INT, INT_ALT):
            lines.append(f"{indent}uint32_t {name};")
            offset += 4
        elif t == VEC2:
            lines.append(f"{indent}float {name}[2];")
            offset += 8
        elif t == VEC3:
            lines.append(f"{indent}uint32_t {name}[3];")
            offset += 12
        elif t in (BYTES, BYTES_ALT):
            lines.append(f"{indent}uint8_t {name}[{count}];")
            offset += count
        elif t == STRING:
            lines.append(f"{indent}char16_t {name}[{count}];")
            offset += 2 * count
        elif t == VAR_COUNT:
            elem = {0: "uint8_t", 1: "uint16_t", 2: "uint32_t"}.get(code)
            if elem is None:
                raise GenError(f"array element code {code} has no record type")
            lines.append(f"{indent}uint32_t {name};  // element count")
            lines.append(f"{indent}{elem} f{first + i + 1}[{count}];")
            offset += 4 + (count << code)
            i += 1
        elif t == STRUCT:
            lines.append(f"{indent}uint32_t {name};  // item count")
            item_lines, item_bytes = field_decls(words[i + 1:], first + i + 1, indent + "    ")
            lines.append(f"{indent}struct Item {{")
            lines += item_lines
            lines.append(f"{indent}}} items[{count}];")
            offset += 4 + count * item_bytes
            break
        if offset % 4 and i + 1 < len(words):
            raise GenError(f"field f{first + i} leaves the next field unaligned")
        i += 1
    return lines, offset


def is_plain(msg):
    return all((w & 0xF) in (DWORD, VEC1, VEC2, INT, INT_ALT) for w in msg.words)


def sender_name(msg):
    return msg.name or f"CharMsgSend{msg.id}"


def generates_sender(msg):
    return msg.module == "character" and msg.up and not msg.attrs & {"nosender", "hand"}


def sender_params(msg):
    params = []
    for k, word in enumerate(msg.words, 1):
        params.append(f"const float f{k}[2]" if word & 0xF == VEC2 else f"uint32_t f{k}")
    return ", ".join(params) if params else ""


HEADER_NOTE = "// Generated by tools/GenMsgTables.py from Vh/Char/CharMsgTables.txt; do not edit.\n"


def gen_records(modules, msgs):
    out = [HEADER_NOTE,
           "// The game modules of the protocol and the client's send records (u32 id,\n"
           "// then the fields by their definition; a repeated group at its maximum).\n"
           "#pragma once\n\n#include <cstdint>\n\n"]
    out.append("enum ECharMsgModule : uint32_t {\n")
    for k, module in enumerate(modules):
        out.append(f"    CHAR_MSG_MODULE_{c_name(module)} = {k},\n")
    out.append(f"    CHAR_MSG_MODULES = {len(modules)},\n}};\n\n")
    ups = sorted((m for m in msgs if m.up), key=lambda m: m.id)
    downs = [m for m in msgs if not m.up]
    out.append(f"constexpr uint32_t CHAR_MSG_SEND_LAST = {ups[-1].id};  // the highest client message id\n")
    out.append(f"constexpr uint32_t CHAR_MSG_RECV_LAST = {max(m.id for m in downs)};  "
               "// the highest server message id\n\n")
    for msg in ups:
        try:
            lines, natural = field_decls(msg.words, 1, "    ")
        except GenError as error:
            raise GenError(f"line {msg.line}: message {msg.id}: {error}") from None
        if natural + 4 != msg.size:
            raise GenError(f"line {msg.line}: message {msg.id}: the record struct has {natural + 4} bytes")
        out.append(f"// {msg.module} {msg.id}\nstruct CharMsgUp{msg.id} {{\n    uint32_t id;\n")
        out.append("".join(line + "\n" for line in lines))
        out.append(f"}};\nstatic_assert(sizeof(CharMsgUp{msg.id}) == {msg.size}, "
                   f"\"message {msg.id} is sent as a {msg.size}-byte record\");\n")
    out.append("\n// Generated senders of the character module's messages (CharMsgSend.h has\n"
               "// the ones written by hand).\n")
    for msg in ups:
        if generates_sender(msg):
            out.append(f"void {sender_name(msg)}({sender_params(msg)});\n")
    return "".join(out)


def words_text(msg):
    return ", ".join([str(msg.id)] + [f"{w:#x}" for w in msg.words])


def gen_tables(modules, msgs):
    out = [HEADER_NOTE,
           "// Included by Vh/Char/CharMsgTables.cpp, which defines CharMsgDispatch and\n"
           "// CharMsgSendRecord.\n\nnamespace {\n\n"]
    for msg in msgs:
        kind = "UP" if msg.up else "DOWN"
        out.append(f"constexpr uint32_t {kind}_{msg.id}[] = {{{words_text(msg)}}};\n")
    for module in modules:
        ups = [m for m in msgs if m.module == module and m.up]
        downs = [m for m in msgs if m.module == module and not m.up]
        if ups:
            out.append(f"\nconst MsgSendDef SEND_{c_name(module)}[] = {{\n")
            out += [f"    {{UP_{m.id}, {len(m.words) + 1}}},\n" for m in ups]
            out.append("};\n")
        if downs:
            out.append(f"\nconst MsgRecvDef RECV_{c_name(module)}[] = {{\n")
            out += [f"    {{DOWN_{m.id}, {len(m.words) + 1}, CharMsgDispatch}},\n" for m in downs]
            out.append("};\n")
    out.append("\n}  // namespace\n\nconst CharMsgModuleTables CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULES] = {\n")
    for module in modules:
        n_up = sum(1 for m in msgs if m.module == module and m.up)
        n_down = sum(1 for m in msgs if m.module == module and not m.up)
        send = f"SEND_{c_name(module)}" if n_up else "nullptr"
        recv = f"RECV_{c_name(module)}" if n_down else "nullptr"
        out.append(f"    {{\"{module}\", {send}, {n_up}, {recv}, {n_down}}},\n")
    out.append("};\n\n")
    for attr, name in (("ignore", "IGNORED"), ("uitext", "UI_TEXT")):
        ids = [str(m.id) for m in msgs if not m.up and attr in m.attrs]
        out.append(f"const uint32_t CHAR_MSG_RECV_{name}[] = {{{', '.join(ids)}}};\n")
    return "".join(out)


def gen_senders(msgs):
    out = [HEADER_NOTE, "// Included by Vh/Char/CharMsgSenders.cpp: the senders made from the definitions.\n"]
    for msg in sorted(msgs, key=lambda m: m.id):
        if not generates_sender(msg):
            continue
        out.append(f"\nvoid {sender_name(msg)}({sender_params(msg)}) {{\n")
        out.append(f"    CharMsgUp{msg.id} msg{{}};\n    msg.id = {msg.id};\n")
        for k, word in enumerate(msg.words, 1):
            if word & 0xF == VEC2:
                out.append(f"    msg.f{k}[0] = f{k}[0];\n    msg.f{k}[1] = f{k}[1];\n")
            else:
                out.append(f"    msg.f{k} = f{k};\n")
        out.append("    CharMsgSendRecord(&msg, sizeof(msg));\n}\n")
    return "".join(out)


def main(argv):
    parsed = parse_args("GenMsgTables", __doc__, argv)
    if isinstance(parsed, int):
        return parsed
    root, check_only = parsed
    source = os.path.join(root, SOURCE)
    try:
        with open(source, encoding="utf-8") as f:
            modules, msgs = parse(f.read())
        check(modules, msgs)
        outs = {
            "CharMsgRecords.h": gen_records(modules, msgs),
            "CharMsgTables.inc": gen_tables(modules, msgs),
            "CharMsgSenders.inc": gen_senders(msgs),
        }
    except OSError as error:
        print(f"GenMsgTables: cannot read {source}: {error.strerror}", file=sys.stderr)
        return 1
    except GenError as error:
        print(f"GenMsgTables: {source}: {error}", file=sys.stderr)
        return 1
    return write_or_check("GenMsgTables", os.path.join(root, OUT_FOLDER), outs.items(), check_only)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

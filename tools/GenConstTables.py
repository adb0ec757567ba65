#!/usr/bin/env python3
"""Generates the placeholder rows of the constant game-data tables.

The tables whose row values are game data (skills, missions, worlds, items,
effects, string files, fonts, key names and the other text-id tables) get
synthetic rows here, drawn from the facts in data/const/game.json and
data/const/text.json: counts, fixed values, list sizes and partitions. The
draw uses a fixed seed and no clock, so running the script again gives the
same files; every invariant the tables promise is checked before anything is
written, and a failed check names the table and the rule.

Output: Vh/Const/Gen/*.inc, included by the table modules of Vh/Const.

Usage: tools/GenConstTables.py [--check] [--root DIR]
  --check   compare the generated text with the files instead of writing;
            exit 1 naming the first file that differs
  --root    the source tree (default: this script's parent folder)
"""

import json
import os
import sys

from GenOutput import parse_args, write_or_check

TEXTSTRS = 100298
SKILLS = 3436
MISSIONS = 883
CHAR_ATTRIBS = 51
TITLES = 48
EFFECTS = 2077
HEROES = 40
WORLDS = 9
CHAPTERS = 6
CHAR_PROFESSIONS = 11
ITEM_TYPES = 46

FLAG_ONE_PER_BAR = 0x4
FLAG_REPEATABLE = 0x10
FLAG_LIMITED = 0x80000
FLAG_PAIRED_FORM = 0x400000
# Skill types whose type line has no elite form: their skills never carry the
# one-per-bar (elite) flag.
TYPES_WITHOUT_ELITE = (1, 2, 13, 23, 29)


class GenError(Exception):
    pass


def check(cond, table, rule):
    if not cond:
        raise GenError(f"{table}: {rule}")


class Rand:
    """SplitMix64: the same sequence on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next64() % n

    def range(self, lo, hi):  # inclusive
        return lo + self.below(hi - lo + 1)

    def chance(self, percent):
        return self.below(100) < percent

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def sample(self, seq, k):
        # The first k steps of a Fisher-Yates shuffle of seq, keeping only
        # the positions moved so far: a draw from a range of a million ids
        # costs k steps, not a list of the whole range.
        moved = {}
        picked = []
        for i in range(k):
            j = i + self.below(len(seq) - i)
            picked.append(moved.get(j, j))
            moved[j] = moved.get(i, i)
        return sorted(seq[p] for p in picked)

    def shuffle(self, seq):
        for i in range(len(seq) - 1, 0, -1):
            j = self.below(i + 1)
            seq[i], seq[j] = seq[j], seq[i]


class Pool:
    """Sequential ids (text ids or file ids) handed out in a fixed order."""

    def __init__(self, name, first, limit, reserved=()):
        self.name = name
        self.next = first
        self.limit = limit
        self.reserved = set(reserved)

    def take(self):
        while self.next in self.reserved:
            self.next += 1
        check(self.next < self.limit, self.name, f"pool exhausted below {self.limit}")
        value = self.next
        self.next += 1
        return value

    def many(self, n):
        return [self.take() for _ in range(n)]


# ---------------------------------------------------------------------------
# C++ text


def lit(value):
    if type(value) is int:  # most values; bool is a subclass and goes below
        return hex(value) if value > 0xFFFFFF else str(value)
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        text = repr(value)
        if "." not in text and "e" not in text:
            text += ".0"
        return text + "f"
    if isinstance(value, Name):
        return f"N({value.file_id})" if value.file_id else "{}"
    if isinstance(value, Raw):
        return value.text
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, (list, tuple)):
        return "{" + ",".join(lit(v) for v in value) + "}"
    if value > 0xFFFFFF:
        return hex(value)
    return str(value)


class Name:
    """An archive name of a file id (0: no file)."""

    def __init__(self, file_id):
        self.file_id = file_id


class Raw:
    def __init__(self, text):
        self.text = text


def wrap(items, indent="    ", width=100):
    lines, line = [], indent
    for item in items:
        piece = item + ","
        if len(line) + len(piece) > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


class Out:
    def __init__(self, name, what):
        self.name = name
        self.parts = [
            f"// {what}\n"
            "// Generated by tools/GenConstTables.py from data/const; do not edit. The rows\n"
            "// are synthetic placeholders that keep every invariant of their table.\n"
            "// clang-format off\n"
        ]

    def array(self, ctype, name, rows, dims=None, comment=None):
        if comment:
            self.parts.append(f"// {comment}\n")
        size = "".join(f"[{d}]" for d in dims) if dims else f"[{len(rows)}]"
        body = wrap([lit(r) for r in rows])
        self.parts.append(f"static constexpr {ctype} {name}{size} = {{\n{body}\n}};\n")

    def raw(self, text):
        self.parts.append(text)

    def text(self):
        return "\n".join(self.parts) + "// clang-format on\n"


# ---------------------------------------------------------------------------
# Game tables


def gen_game(data, reserved):
    r = Rand(data["seed"])
    texts = Pool("text ids", data["textIdFirst"], TEXTSTRS, reserved)
    files = Pool("file ids", data["fileIdFirst"], 65280 * 65280)
    outs = []

    # Attributes --------------------------------------------------------------
    order = {int(k): v for k, v in data["attributes"]["order"].items()}
    flat = [a for p in sorted(order) for a in order[p]]
    check(sorted(flat) == list(range(CHAR_ATTRIBS)), "attributes", "the order lists every attribute once")
    prof_of = {a: p for p, attrs in order.items() for a in attrs}
    primary = {p: r.pick(order[p]) for p in order if p < CHAR_PROFESSIONS}
    attribs = []
    for a in range(CHAR_ATTRIBS):
        p = prof_of[a]
        attribs.append([p, a, texts.take(), texts.take(), 1 if primary.get(p) == a else 0])
    for p in range(1, CHAR_PROFESSIONS):
        check(sum(row[4] for row in attribs if row[0] == p) == 1, "attributes",
              f"profession {p} has exactly one primary attribute")
    check(all(row[1] == i for i, row in enumerate(attribs)), "attributes", "id equals index")

    # Skills ------------------------------------------------------------------
    sk = data["skills"]
    check(sk["count"] == SKILLS, "skills", "count")
    used = r.sample(range(1, SKILLS), sk["used"])
    pairs = {}
    pool = list(used)
    r.shuffle(pool)
    for i in range(0, len(pool) // 20 * 2, 2):
        a, b = pool[i], pool[i + 1]
        pairs[a], pairs[b] = b, a
    # The combo and weapon columns draw from a stream of their own, so the
    # rows above keep their values.
    rc = Rand(data["seed"] ^ 0xC0B0)
    weapon_masks = [0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0xB9, 0x46]
    combo_sets = [0x1, 0x2, 0x4, 0x8, 0x10, 0x3, 0x6]
    # The target kind draws from a stream of its own too.
    rt = Rand(data["seed"] ^ 0x7A46)
    skills = []
    for sid in used:
        prof = r.range(0, CHAR_PROFESSIONS - 1)
        if prof and r.chance(80):
            attrib = r.pick(order[prof])
        elif r.chance(30):
            attrib = r.pick(order[CHAR_PROFESSIONS])
        else:
            attrib = CHAR_ATTRIBS
        flags = 0
        if r.chance(10):
            flags |= FLAG_ONE_PER_BAR
        if r.chance(5):
            flags |= FLAG_REPEATABLE
        if r.chance(10):
            flags |= FLAG_LIMITED
        paired = pairs.get(sid, SKILLS)
        if paired != SKILLS and sid > paired:
            flags |= FLAG_PAIRED_FORM
        title = TITLES if r.chance(85) else r.pick([5, 6, r.range(0, TITLES - 1)])
        cost = r.below(10)
        energy, adrenaline, sacrifice = 0, 0, 0
        scale3 = [r.range(0, 50), r.range(0, 100)]
        if cost < 7:
            energy = r.range(1, sk["energyCosts"] - 2)
            if r.chance(8):
                scale3 = [sk["upkeep"], 0]
        elif cost < 9:
            adrenaline = r.range(1, 10) * 25
        if scale3[0] != sk["upkeep"] and r.chance(10):
            sacrifice = r.pick([5, 10, 15, 17])
        scale1 = [r.range(0, 60), r.range(0, 150)]
        scale2 = [r.range(0, 20), r.pick([r.range(0, 40), sk["unbounded"]])]
        recharge = r.pick([0, sk["noRecharge"], r.range(1, 60), r.range(1, 30) * 2])
        skills.append([
            sid, r.range(0, sk["chapters"] - 1), r.range(0, sk["types"] - 1), flags, prof, attrib, title,
            paired, 1 if r.chance(80) else 0, energy, sacrifice, adrenaline,
            r.pick([0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0]), r.pick([0.0, 0.75]),
            scale3, recharge, scale1, scale2, r.pick([0.0, 1010.0, 1248.0, 1500.0, 2500.0, 5000.0]),
            r.pick([EFFECTS, r.range(0, EFFECTS - 1)]), files.take(), files.take(),
            texts.take(), texts.take(), texts.take(),
            rc.range(1, 3) if rc.chance(10) else 0,
            rc.pick(combo_sets) if rc.chance(8) else 0,
            rc.pick(weapon_masks) if rc.chance(15) else 0,
            rt.pick([0, 0, 0, 1, 2, 3, 4, 5, 5, 16]),
        ])
        if skills[-1][2] in TYPES_WITHOUT_ELITE:
            skills[-1][3] &= ~FLAG_ONE_PER_BAR
    for row in skills:
        sid, prof, attrib, title, paired = row[0], row[4], row[5], row[6], row[7]
        check(0 < sid < SKILLS, "skills", "ids within the table")
        check(prof < CHAR_PROFESSIONS and attrib <= CHAR_ATTRIBS and title <= TITLES, "skills",
              "profession, attribute and title in range or none")
        check(paired == SKILLS or pairs[paired] == sid, "skills", "paired skills point at each other")
        check(not (row[9] and row[11]), "skills", "never both an energy and an adrenaline cost")
        check(row[9] < sk["energyCosts"], "skills", "energy index within the energy table")
        check(not (row[14][0] == sk["upkeep"] and row[10]), "skills", "no upkeep with a health sacrifice")
        check(row[11] <= 0xFFFF, "skills", "adrenaline fits 16 bits")
        check(row[25] <= 3, "skills", "provided combo link 0..3")
        check(row[26] & ~0x1F == 0, "skills", "combo conditions within bits 0x1..0x10")
        check(row[27] & ~0xFF == 0, "skills", "weapon mask within bits 0x1..0x80")
        check(row[28] < 20 and row[28] != 17, "skills", "target kind 0..19 but 17")
        check(not (row[2] in TYPES_WITHOUT_ELITE and row[3] & FLAG_ONE_PER_BAR), "skills",
              "no elite flag on a type without an elite form")
    game = Out("ConstSkillData.inc", "Skill and attribute rows.")
    game.array("ConstAttrib", "s_attrib", attribs)
    game.array("SkillSeed", "s_skillSeed", skills,
               comment="The skills in use, by id; every other id is an unused row.")
    outs.append(game)

    # Missions and worlds -----------------------------------------------------
    ms = data["missions"]
    check(sum(ms["worldCounts"]) == MISSIONS, "world missions", "the world lists partition the missions")
    ids = list(range(MISSIONS))
    r.shuffle(ids)
    world_lists, at = [], 0
    for n in ms["worldCounts"]:
        world_lists.append(sorted(ids[at:at + n]))
        at += n
    world_of = {m: w for w, lst in enumerate(world_lists) for m in lst}
    wd = data["worlds"]
    check(wd["count"] == WORLDS, "worlds", "count")
    worlds = []
    for w in range(wd["withMaps"], WORLDS):
        check(not any(wd[kind][w][0] * wd[kind][w][1] for kind in ("chunk", "parchment", "satellite")),
              "world maps", f"world {w} has no world-map files")
    for w in range(WORLDS):
        ccx, ccy = wd["chunk"][w]
        pcx, pcy = wd["parchment"][w]
        scx, scy = wd["satellite"][w]
        width, height = ccx * wd["cellSize"], ccy * wd["cellSize"]
        left, top = (r.range(0, width // 4), r.range(0, height // 4)) if width else (0, 0)
        right, bottom = (r.range(width * 3 // 4, width), r.range(height * 3 // 4, height)) if width else (0, 0)
        worlds.append([r.range(0, 4), ccx, ccy, pcx, pcy, wd["cellSize"], scx, scy, left, top, right, bottom])
    missions = []
    for m in range(MISSIONS):
        w = world_of[m]
        chapter = ms["worldChapter"][w]
        min_party = r.range(1, 8)
        shown = r.chance(70) and worlds[w][1]
        x = r.range(worlds[w][8], worlds[w][10]) if shown else 0
        y = r.range(worlds[w][9], worlds[w][11]) if shown else 0
        successor = r.pick(world_lists[w]) if r.chance(30) else MISSIONS
        if successor == m:
            successor = MISSIONS
        rects = []
        for _ in range(2):
            lx, ty = r.range(0, 2000), r.range(0, 2000)
            rects += [lx, ty, lx + r.range(1, 2000), ty + r.range(1, 2000)]
        missions.append([chapter, w, r.range(0, ms["kinds"][0] - 1), r.range(0, ms["kinds"][1] - 1),
                         r.below(16), files.take(), min_party, r.range(min_party, 12), r.pick([1, 20]),
                         r.pick([10, 15, 20]), 0, 0, 0, 0, 0, successor, x, y] + rects +
                        [files.take(), r.range(0, 3), r.range(0, 3), texts.take(), texts.take()])
    for m, row in enumerate(missions):
        check(len(row) == 31, "missions", "31 words a row")
        check(row[0] < CHAPTERS and row[1] < len(world_lists), "missions", "chapter and world in range")
        check(m in world_lists[row[1]], "missions", "the world word names the list holding the mission")
        check(row[15] <= MISSIONS, "missions", "successor is a mission or none")
    chapters = []
    for c in range(CHAPTERS):
        members = [m for m in range(MISSIONS) if missions[m][0] == c]
        firsts = (members[:3] + [MISSIONS] * 3)[:3]
        chapters.append((firsts, members))
    check(sum(len(c[1]) for c in chapters) == MISSIONS, "mission chapters", "the chapter lists partition the missions")

    world = Out("ConstWorldData.inc", "Mission, world, world-map, hero and title rows.")
    world.array("ConstMission", "s_missionClientData", missions)
    for c, (_, members) in enumerate(chapters):
        if members:
            world.array("uint32_t", f"s_chapterMissions{c}", members)
    world.array("ConstMissionChapter", "s_missionChapterData",
                [[firsts, len(members), Raw(f"s_chapterMissions{c}" if members else "nullptr")]
                 for c, (firsts, members) in enumerate(chapters)])
    for w, lst in enumerate(world_lists):
        world.array("uint32_t", f"s_worldMissions{w}", lst)
    world.array("ConstMissionList", "s_worldMissions",
                [[len(lst), Raw(f"s_worldMissions{w}")] for w, lst in enumerate(world_lists)])
    world.array("ConstWorld", "s_worldData", worlds)
    for kind in ("chunk", "parchment", "satellite"):
        refs = []
        for w in range(wd["withMaps"]):
            cx, cy = wd[kind][w]
            check(cx * cy == wd["listSizes"][kind][w], "world maps",
                  f"world {w}'s {kind} dimensions cover its {wd['listSizes'][kind][w]} files")
            names = [Name(files.take() if r.chance(90) else 0) for _ in range(cx * cy)]
            world.array("ConstArchiveName", f"s_{kind}Files{w}", names)
            refs.append([cx * cy, Raw(f"s_{kind}Files{w}")])
        world.array("ConstWorldMapList", f"s_{kind}Files", refs)
    heroes = [[h, r.pick([heroes_price(r), data["heroes"]["notOffered"]]), files.take(), texts.take(), texts.take(),
               texts.take()] for h in range(data["heroes"]["count"])]
    check(len(heroes) == HEROES and all(row[0] == i for i, row in enumerate(heroes)), "heroes", "id equals index")
    world.array("ConstHero", "s_heroClientData", heroes)
    titles = [[r.below(2), t, texts.take()] for t in range(data["titles"]["count"])]
    check(len(titles) == TITLES and all(row[1] == i for i, row in enumerate(titles)), "titles", "id equals index")
    world.array("ConstTitle", "s_titleClientData", titles)
    outs.append(world)

    # Items -------------------------------------------------------------------
    it = data["items"]
    item = Out("ConstItemData.inc", "PvP item and unlock rows and the item tables.")
    pv = data["pvpItems"]
    modifiers, pvp_items = [], []
    for i in range(pv["count"]):
        if i == 0 or r.chance(8):
            pvp_items.append([0, TEXTSTRS, ITEM_TYPES, 0, CHAR_PROFESSIONS, 0, 0, 0, Raw("nullptr")])
            continue
        n = r.range(0, pv["maxModifiers"])
        words = [r.next64() & 0xFFFFFFFF | 1 for _ in range(n)]
        ref = Raw(f"s_pvpItemModifiers + {len(modifiers)}") if n else Raw("nullptr")
        modifiers += words
        pvp_items.append([files.take(), texts.take(), r.below(ITEM_TYPES), r.below(pv["subKinds"]),
                          r.range(1, CHAR_PROFESSIONS), r.pick(pv["kinds"]), r.below(1 << 16), n, ref])
    check(pvp_items[0][:3] == [0, TEXTSTRS, ITEM_TYPES], "pvp items", "row 0 is the empty row")
    check(all(row[7] <= pv["maxModifiers"] for row in pvp_items), "pvp items", "at most six modifiers")
    pu = data["pvpUnlocks"]
    unlock_modifiers, unlocks = [], []
    uniques = r.sample(range(1, 1 << 20), pu["count"])
    r.shuffle(uniques)
    for i in range(pu["count"]):
        if i == 0:
            unlocks.append([0, TEXTSTRS, ITEM_TYPES, 0, 0, 0, CHAR_PROFESSIONS, uniques[i], 0, Raw("nullptr")])
            continue
        n = r.pick(pu["modifierCounts"])
        ref = Raw(f"s_pvpUnlockModifiers + {len(unlock_modifiers)}")
        unlock_modifiers += [r.next64() & 0xFFFFFFFF | 1 for _ in range(n)]
        unlocks.append([files.take(), texts.take(), r.below(ITEM_TYPES), r.pick(pu["unlockTypes"]), r.below(256),
                        r.below(pu["kinds"]), r.range(1, CHAR_PROFESSIONS), uniques[i], n, ref])
    check(len({row[7] for row in unlocks}) == len(unlocks), "pvp unlocks", "the opaque value is unique per row")
    item.array("uint32_t", "s_pvpItemModifiers", modifiers)
    item.array("ConstPvpItem", "s_pvpItem", pvp_items)
    item.array("uint32_t", "s_pvpUnlockModifiers", unlock_modifiers)
    item.array("ConstPvpUnlock", "s_pvpUnlock", unlocks)
    with_text = set(r.sample(range(it["attributes"]), it["attributesWithText"]))
    item.array("uint32_t", "s_itemAttribute",
               [texts.take() if a in with_text else TEXTSTRS for a in range(it["attributes"])])
    pages, books = [], []
    used_books = set(r.sample(range(it["books"]), it["usedBooks"]))
    for b in range(it["books"]):
        if b not in used_books:
            books.append([it["books"], 0, 0, TEXTSTRS, 0, Raw("nullptr"), Raw("nullptr")])
            continue
        n = r.range(1, 6)
        begin = len(pages)
        pages += [[r.below(4), r.below(100), r.below(2), files.take() if r.chance(85) else 0] for _ in range(n)]
        books.append([b, r.below(4), r.below(8), texts.take(), files.take(),
                      Raw(f"s_bookPages + {begin}"), Raw(f"s_bookPages + {len(pages)}")])
    item.array("ConstBookPage", "s_bookPages", pages)
    item.array("ConstBook", "s_book", books)
    item.array("uint32_t", "s_itemColor", texts.many(it["colors"]))
    colors = [[[r.below(256) for _ in range(5)] for _ in range(it["colors"])] for _ in range(it["materials"])]
    item.array("ConstPackedColor", "s_materialColor", colors, dims=[it["materials"], it["colors"]])
    item.array("uint32_t", "s_itemDescription", texts.many(it["descriptions"]))
    elements = [[texts.take(), r.below(it["elementKinds"]), r.below(it["elementValues"])] for _ in range(it["elements"])]
    item.array("ConstElement", "s_itemElement", elements)
    ingredients, formulas = [], []
    for _ in range(it["formulas"]):
        n = r.range(1, it["maxIngredients"])
        # One draw per material gives its element and its count per run.
        for v in [r.below(4096) for _ in range(n)]:
            ingredients.append([v % it["elements"], 1 + v // it["elements"] % 25, 0.0, 0.0])
        formulas.append([float(r.range(1, 4000)) / 4.0, r.range(1, it["maxQuantity"]), r.pick(it["formulaFlags"]), n])
    check(all(1 <= f[3] <= it["maxIngredients"] and 1 <= f[1] <= it["maxQuantity"] for f in formulas),
          "formulas", "quantities and ingredient counts in range")
    check(all(m[0] < it["elements"] and m[1] >= 1 for m in ingredients),
          "formulas", "materials name an element and a count")
    item.array("ConstFormulaMaterial", "s_formulaIngredients", ingredients)
    check(sum(f[3] for f in formulas) == len(ingredients), "formulas", "the ingredient lists fill the pool")
    item.array("FormulaSeed", "s_formulaSeed", formulas,
               comment="Formulas without their ingredient pointers: the lists follow each other in the pool.")
    starter_model, starter_dye = [], []
    for c in range(1, it["starterChapters"] + 1):
        has = c in it["starterChaptersWithData"]
        models, dyes = [], []
        for _ in range(it["starterTypes"]):
            prow = [0] + [r.range(1, 60000) if has and r.chance(90) else 0 for _ in range(1, CHAR_PROFESSIONS)]
            models.append(prow)
            dyes.append([r.next64() & 0xFFFFFFFF if m else 0 for m in prow])
        starter_model.append(models)
        starter_dye.append(dyes)
    item.array("uint32_t", "s_starterModel", starter_model,
               dims=[it["starterChapters"], it["starterTypes"], CHAR_PROFESSIONS])
    item.array("uint32_t", "s_starterDye", starter_dye,
               dims=[it["starterChapters"], it["starterTypes"], CHAR_PROFESSIONS])
    outs.append(item)

    # Stores, chapters, effects and the rest ----------------------------------
    misc = Out("ConstStoreData.inc", "Store rows.")
    st = data["stores"]
    stores = []
    for s in range(st["count"]):
        stores.append([s, r.pick(st["categories"]), r.below(4), [0, 0], r.range(0, 6), texts.take(), texts.take(),
                       r.range(0, 3), texts.take(),
                       [files.take(), files.take() if r.chance(40) else 0, files.take(),
                        files.take() if r.chance(40) else 0]])
    # The drawn quantity keeps the draw sequence; the facts replace it: one of
    # most items, none of those sold outside the cart, more of the stackable
    # ones. A product sold in several regions is one run of rows in one
    # category, one row per region 1..6.
    for row in stores:
        row[2] = 0 if row[0] in st["notInCart"] else st["stackable"].get(str(row[0]), 1)
    for first, last in st["regionalRuns"]:
        for s in range(first, last + 1):
            stores[s][1] = stores[first][1]
            stores[s][4] = 1 + s - first
    check({row[1] for row in stores} == set(st["categories"]), "stores", "every category holds rows")
    misc.array("ConstStoreRow", "s_store", stores)
    outs.append(misc)
    world.array("uint32_t", "s_chapterText", [texts.many(CHAPTERS) for _ in range(3)], dims=[3, CHAPTERS])
    misc = Out("ConstEffectData.inc", "Effect, aura, glow, decoration, feat and streak rows.")
    ef = data["effects"]
    check(ef["effects"] == EFFECTS, "effects", "count")
    misc.array("EffectFiles", "s_effectFiles",
               [[files.take(), files.take() if r.chance(5) else 0] for _ in range(ef["effects"])],
               comment="The files of each effect, by effect id; every effect is drawn at 100 percent.")
    misc.array("ConstAura", "s_aura", [[a, files.take(), 100 << 24] for a in range(ef["auras"])])
    misc.array("ConstGlow", "s_glow", [[g, r.below(1 << 24)] for g in range(ef["glows"])])
    misc.array("ConstNpcBang", "s_npcBang", [[n, files.many(3)] for n in range(ef["npcBangs"])])
    misc.array("ConstFeat", "s_featData",
               [[f, r.range(1, 1000), texts.take(), r.pick(ef["featSteps"])] for f in range(ef["feats"])])
    streaks = [[0, 0.0, 0, 0]] + [[r.below(16), float(r.range(1, 64)) / 4.0, 0, 0xFF000000 | r.below(1 << 24)]
                                  for _ in range(ef["streakClasses"] - 1)]
    misc.array("ConstStreakClass", "s_streakClass", streaks)
    pairs = [[4 if i < ef["streakPairs"] - 1 else 0, r.next64() & 0xFFFFFFFF] for i in range(ef["streakPairs"])]
    misc.array("ConstStreakPair", "s_streakPair", pairs)
    outs.append(misc)
    misc = Out("ConstManifestData.inc", "Download manifests and user-agreement rows.")
    mf = data["manifests"]
    for k, n in enumerate(mf["counts"]):
        ids = r.sample(range(1, 600000), n)
        check(len(set(ids)) == n and ids == sorted(ids), "manifests", "sorted distinct file ids")
        misc.array("uint32_t", f"s_manifestStep{k}", [ids[0]] + [b - a for a, b in zip(ids, ids[1:])],
                   comment="The first file id, then the step to each next one.")
    eu = data["eula"]
    misc.array("ConstEula", "s_eula",
               [[t, eu["version"], [Name(files.take()) for _ in range(eu["languages"])]] for t in range(eu["territories"])])
    outs.append(misc)
    misc = Out("ConstGuildData.inc", "Guild cape emblem files.")
    em = data["emblems"]
    misc.array("ConstEmblemShape", "s_emblemShape", [[files.many(2)] for _ in range(em["shapes"])])
    misc.array("uint32_t", "s_emblemPattern", files.many(em["patterns"]))
    misc.array("uint32_t", "s_emblemSymbol", files.many(em["symbols"]))
    outs.append(misc)
    misc = Out("ConstObserveData.inc", "Observer, battle-guide and tournament text ids.")
    ob = data["observe"]
    misc.array("uint32_t", "s_categoryName", texts.many(ob["categories"]))
    misc.array("uint32_t", "s_guideLow", texts.many(ob["guideLow"][1] - ob["guideLow"][0] + 1))
    misc.array("uint32_t", "s_guideHigh", texts.many(ob["guideHigh"][1] - ob["guideHigh"][0] + 1))
    misc.array("uint32_t", "s_ticketName", texts.many(ob["tickets"]))
    outs.append(misc)
    outs.append(gen_sealed_deck(data["sealedDeck"], data["seed"]))
    outs.append(gen_appearance(data["appearance"], data["seed"], data["effects"]["auras"],
                               Pool("appearance file ids", data["fileIdFirst"] + 0x800000, 65280 * 65280)))
    return outs


# The composite blit textures' full sizes (skin, armour, emblem).
BLIT_DIMS = [(512, 256), (512, 512), (256, 128)]


def gen_appearance(ap, seed, auras, files):
    # A generator of its own, so the other tables keep their rows.
    r = Rand(seed ^ 0xC0102ED)
    out = Out("ConstAppearanceData.inc",
              "Hair and skin palettes, item dye and guild colours, composite components and costumes.")
    lo, hi = ap["paletteRange"]
    for kind, size in (("Hair", ap["hairPalette"]), ("Skin", ap["skinPalette"])):
        info = []
        for race in range(ap["races"]):
            row = [[0, 0]]
            for prof in range(1, CHAR_PROFESSIONS):
                count = r.range(lo, hi)
                row.append([r.range(0, size - count), count])
            info.append(row)
        for row in info:
            check(all(first + count <= size for first, count in row), f"{kind.lower()} palette",
                  "every range lies inside the palette")
        out.array("ConstColorRange", f"s_{kind.lower()}ColorInfo", info, dims=[ap["races"], CHAR_PROFESSIONS])
        out.array("uint8_t", f"s_{kind.lower()}Palette",
                  [[[r.below(256) for _ in range(5)] for _ in range(size)] for _ in range(2)], dims=[2, size, 5])
        out.array("uint32_t", f"s_{kind.lower()}Flags", [r.below(4) for _ in range(size)])
    colors = [[[0, 0, 0, 0, 0]] + [[r.below(256) for _ in range(5)] for _ in range(1, ap["itemColors"])]
              for _ in range(ap["materials"])]
    out.array("uint8_t", "s_appearanceItemColor", colors, dims=[ap["materials"], ap["itemColors"], 5],
              comment="Per material and dye colour (0 = none) a packed colour transform.")
    guild = []
    for g in range(ap["guildColors"]):
        low = round(-0.5 + r.below(40) / 100, 2)
        guild.append([round(0.5 + r.below(100) / 100, 2), round(g * 6.2831853 / ap["guildColors"], 4),
                      round(r.below(200) / 100, 2), round(0.75 + r.below(50) / 100, 2),
                      low, round(low + 0.1 + r.below(40) / 100, 2)])
    check(all(row[4] < row[5] for row in guild), "guild colours", "brightness ranges rise")
    out.array("ConstGuildColorRow", "s_guildColor", [[float(v) for v in row] for row in guild],
              comment="Per guild colour: t1..t4, then the brightness range {min, max} of t0.")
    entries, offsets = [], []
    e_lo, e_hi = ap["componentEntries"]
    for prof in range(CHAR_PROFESSIONS):
        for sex in range(2):
            for blit in range(6):
                table = [len(entries)]
                for comp in range(ap["compositeComponents"]):
                    for _ in range(r.range(e_lo, e_hi) if blit < ap["compositeBlits"] and prof else 0):
                        # Corners on 8-texel steps: DXT blits take whole 4 x 4 blocks, also
                        # at half size; every rectangle inside its blit texture.
                        e = [files.take(), 8 * r.below(32), 8 * r.below(32), 8 << r.below(5),
                             8 << r.below(5), 1 << comp]
                        width, height = BLIT_DIMS[blit]
                        e[1], e[2] = min(e[1], width - e[3]), min(e[2], height - e[4])
                        check(e[1] % 8 == 0 and e[2] % 8 == 0 and e[1] + e[3] <= width and
                              e[2] + e[4] <= height, "composite components",
                              "rectangles lie inside their blit texture on 8-texel steps")
                        entries.append(e)
                    table.append(len(entries))
                offsets.append(table)
    check(all(t == sorted(t) for t in offsets), "composite components", "offsets rise")
    offsets = [[offsets[(p * 2 + x) * 6:(p * 2 + x + 1) * 6] for x in range(2)] for p in range(CHAR_PROFESSIONS)]
    out.array("ConstCompositeEntry", "s_compositeEntry", entries)
    out.array("uint32_t", "s_compositeOffset", offsets, dims=[CHAR_PROFESSIONS, 2, 6, ap["compositeComponents"] + 1],
              comment="Per profession, sex and blit target the first entry of each component, then the end.")

    def aura():
        return r.below(auras) if r.chance(ap["costumeAuraChance"]) else auras

    out.array("uint32_t", "s_costumeBodyAura", [aura() for _ in range(ap["costumeBodies"])])
    out.array("uint32_t", "s_costumeHatAura", [aura() for _ in range(ap["costumeHats"])])
    out.array("uint32_t", "s_costumeBody",
              [[files.many(4) for _ in range(CHAR_PROFESSIONS - 1)] for _ in range(ap["costumeBodies"])],
              dims=[ap["costumeBodies"], CHAR_PROFESSIONS - 1, 4])
    out.array("uint32_t", "s_costumeHat",
              [files.many(CHAR_PROFESSIONS - 1) for _ in range(ap["costumeHats"])],
              dims=[ap["costumeHats"], CHAR_PROFESSIONS - 1])
    return out


def gen_sealed_deck(sd, seed):
    # A generator of its own, so the other tables keep their rows.
    r = Rand(seed ^ 0x5EA1EDDEC)
    common = sd["common"]
    sections = sd["sections"]
    check(sorted(s[0] for s in sections) == list(range(1, CHAR_PROFESSIONS)), "sealed deck",
          "one section per profession")
    sizes = []
    for prof, main, extras, elite, fixed, main_deal, elite_deal in sections:
        check(len(extras) <= 2, "sealed deck", f"profession {prof} has at most two extra pools")
        check(fixed + len(extras) <= main_deal <= fixed + main + sum(extras) and elite_deal <= elite,
              "sealed deck", f"profession {prof} pools hold its counts")
        sizes.append([main] + extras + [elite, fixed])
    check(sum(s[5] for s in sections) == 179 and sum(s[6] for s in sections) == 39, "sealed deck",
          "a deck of 20 deals 179 main and 39 elite cards")
    free = [s for s in range(SKILLS) if s not in common]
    ids = r.sample(free, sum(sum(s) for s in sizes))
    r.shuffle(ids)
    check(len(set(ids)) == len(ids), "sealed deck", "every skill belongs to one pool")
    out = Out("ConstSealedDeckData.inc", "Sealed-deck skill pools per profession section.")
    out.array("uint32_t", "s_sealedCommon", common)
    rows, at = [], 0
    for (prof, main, extras, elite, fixed, main_deal, elite_deal), size in zip(sections, sizes):
        names = []
        for kind, n in zip(["Main", "Extra1", "Extra2"][:1 + len(extras)] + ["Elite", "Fixed"], size):
            name = f"s_sealed{kind}Prof{prof}"
            pool = sorted(ids[at:at + n])
            at += n
            if kind == "Fixed" and n == 0:
                pool = [SKILLS]
            out.array("uint32_t", name, pool)
            names.append(name)
        main_name, elite_name, fixed_name = names[0], names[-2], names[-1]
        extra_names = names[1:-2] + ["nullptr"] * (2 - len(extras))
        pools = [main_name] + extra_names + [elite_name, fixed_name]
        refs = ", ".join(f"{{{p}, {'arrsize(' + p + ')' if p != 'nullptr' else '0'}}}" for p in pools)
        rows.append(f"    {{{prof}, {refs}, {main_deal}, {elite_deal}}},")
    out.raw("static constexpr ConstSealedSection s_sealedSection[" + str(len(rows)) + "] = {\n"
            + "\n".join(rows) + "\n};\n")
    return out


def heroes_price(r):
    return r.range(1, 20) * 500


# ---------------------------------------------------------------------------
# Text tables


def gen_fonts(r, files, fo):
    """One row per font set, size step and font index, in that order, each
    with a file for every font column: the interface's fonts are complete
    sets. Heights are those of a readable interface (the body font 14 pixels
    at the first step), growing by the step growth per size step; the
    scripts of the other sets get a few pixels more. The draws of the
    earlier random rows are still made, so the tables drawn after the fonts
    keep their values."""
    sets, steps, indices = fo["sets"], fo["styles"], fo["indices"]
    check(len(sets) * steps * indices == fo["count"], "fonts", "one row per set, size step and index")
    check(all(s < fo["families"] for s in sets), "fonts", "font sets within the families")
    check(len(fo["heights"]) == indices and len(fo["setExtraHeight"]) == len(sets), "fonts",
          "a height per font index and an extra height per set")
    rows = []
    for si, font_set in enumerate(sets):
        for step in range(steps):
            for index in range(indices):
                r.below(fo["families"]), r.below(fo["styles"]), r.below(fo["indices"])
                r.below(2)  # the flag: no font forces a layout (bit 0 would centre all its text)
                r.range(*fo["size"]), r.range(*fo["secondSize"])
                option = r.pick([0, 0xFFFFFFFF])
                height = round((fo["heights"][index] + fo["setExtraHeight"][si]) * (1 + fo["stepGrowth"] * step))
                width = round(height * fo["cellWidth"])
                check(fo["secondSize"][0] <= height <= fo["secondSize"][1], "fonts", "height within its range")
                check(fo["size"][0] <= width <= fo["size"][1], "fonts", "cell width within its range")
                names = []
                for _ in range(fo["columns"]):
                    r.chance(80)
                    names.append(Name(files.take()))
                rows.append([font_set, step, index, 0, width, height, option, names])
    return rows


def gen_text(data, reserved):
    r = Rand(data["seed"])
    texts = Pool("text ids", data["textIdFirst"], TEXTSTRS, reserved)
    files = Pool("file ids", data["fileIdFirst"], 65280 * 65280)
    outs = []

    text = Out("ConstTextData.inc", "String-file names, built-in texts and font rows.")
    sf = data["stringFiles"]
    text.array("ConstArchiveName", "s_fileId",
               [[Name(files.take()) for _ in range(sf["filesPerLanguage"])] for _ in range(sf["languages"])],
               dims=[sf["languages"], sf["filesPerLanguage"]])
    bt = data["builtinTexts"]
    words = bt["placeholderWords"]
    check(len(words) == 11, "built-in texts", "one placeholder word per language column")
    text.array("ConstTxtEmb", "s_txtEmb", [[t, [f"{w} {t}" for w in words]] for t in range(bt["count"])])
    text.array("ConstFont", "s_font", gen_fonts(r, files, data["fonts"]))
    outs.append(text)

    key = Out("ConstKeyData.inc", "Key names, key commands and the default key map.")
    ky = data["keys"]
    key.array("uint32_t", "s_keyName", texts.many(ky["physical"]))
    commands = ky["term"] - ky["first"]
    key.array("ConstKeyInfo", "s_keyInfo", [[texts.take(), texts.take()] for _ in range(commands)])
    targets = list(range(ky["first"], ky["term"]))
    r.shuffle(targets)
    keymap = []
    for k in range(ky["physical"]):
        keymap.append(targets[k] if k != ky["noKey"] and r.chance(60) else ky["noKey"])
    # The movement keys walk as players expect (W and Up forward, and so on)
    # and the digits 1..8 use the skill bar's slots: their commands are bound
    # to those keys and to no other.
    moves = {int(k): v for k, v in ky.get("movementDefaults", {}).items()}
    moves.update({int(k): v for k, v in ky.get("skillBarDefaults", {}).items()})
    for k in range(ky["physical"]):
        if keymap[k] in moves.values():
            keymap[k] = ky["noKey"]
    for k, v in moves.items():
        keymap[k] = v
    check(all(v == ky["noKey"] or ky["first"] <= v < ky["term"] for v in keymap), "default key map",
          "entries are commands or unbound")
    bound = [v for v in keymap if v != ky["noKey"] and v not in moves.values()]
    check(len(bound) == len(set(bound)), "default key map", "a command is bound to one key at most")
    key.array("uint32_t", "s_defaultKeyMap", keymap)
    outs.append(key)

    names = Out("ConstTimeData.inc", "Day, month and time-unit text ids.")
    tm = data["time"]
    names.array("uint32_t", "s_dayStr", texts.many(tm["days"]))
    names.array("ConstMonthName", "s_monthStr", [[TEXTSTRS, TEXTSTRS]] + [texts.many(2) for _ in range(tm["months"])],
                comment="Long and short month names, indexed 1..12.")
    names.array("uint32_t", "s_unitStrs", texts.many(tm["units"]))
    outs.append(names)
    names = Out("ConstAccountData.inc", "Account feature, promotion, country and credits text ids.")
    ac = data["account"]
    names.array("uint32_t", "s_accountFeature", texts.many(ac["features"]))
    names.array("ConstPromotion", "s_promotion",
                [[texts.take(), r.range(1, 10), texts.take()] for _ in range(ac["promotions"])])
    names.array("uint32_t", "s_countryName", texts.many(data["countries"]["count"]))
    cr = data["credits"]
    cats = sorted(r.pick(cr["categories"]) for _ in range(cr["count"]))
    check(set(cats) == set(cr["categories"]), "credits", "every category holds rows")
    names.array("ConstCredit", "s_credits", [[c, texts.many(4)] for c in cats])
    outs.append(names)
    names = Out("ConstCharData.inc", "Character condition, damage, faction, kind, medal and profession text ids.")
    ch = data["char"]
    names.array("uint32_t", "s_charCondition", texts.many(ch["conditions"]))
    names.array("uint32_t", "s_charDamage", [texts.many(ch["damageTypes"]) for _ in range(2)],
                dims=[2, ch["damageTypes"]])
    names.array("uint32_t", "s_charFaction", texts.many(ch["factions"]))
    names.array("uint32_t", "s_charKind", texts.many(ch["kinds"]))
    names.array("uint32_t", "s_charKindSlaying", texts.many(ch["kinds"]))
    names.array("uint32_t", "s_charMissionMedal", [TEXTSTRS] + texts.many(ch["medals"]))
    names.array("uint32_t", "s_charProfession", [texts.many(ch["professions"]) for _ in range(2)],
                dims=[2, ch["professions"]], comment="Profession names, then descriptions.")
    names.array("uint32_t", "s_charProfessionAbbrev", texts.many(ch["professions"]))
    outs.append(names)
    return outs


def main(argv):
    parsed = parse_args("GenConstTables", __doc__, argv)
    if isinstance(parsed, int):
        return parsed
    root, check_only = parsed
    try:
        with open(os.path.join(root, "data", "const", "game.json"), encoding="utf-8") as f:
            game = json.load(f)
        with open(os.path.join(root, "data", "const", "text.json"), encoding="utf-8") as f:
            textdata = json.load(f)
        reserved = set(textdata["reservedTextIds"])
        for lo, hi in textdata["reservedTextIdRanges"]:
            reserved.update(range(lo, hi + 1))
        outs = gen_game(game, reserved) + gen_text(textdata, reserved)
    except (OSError, ValueError, KeyError) as error:
        print(f"GenConstTables: cannot read the data files: {error}", file=sys.stderr)
        return 1
    except GenError as error:
        print(f"GenConstTables: invariant broken in {error}", file=sys.stderr)
        return 1
    folder = os.path.join(root, "Vh", "Const", "Gen")
    return write_or_check("GenConstTables", folder, [(out.name, out.text()) for out in outs], check_only)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""A second implementation of the section diff, written apart from the C++ one, run against it on
seeded random record lists (repeated names, moves, re-ordered and re-cased flag lists, CLASS and
SUBCLASS values read as the game reads their bits).

Usage: section_diff_model.py <section_diff_cli> [cases]
"""
import random
import subprocess
import sys

FLAG_KEYS = ("CLASS", "SUBCLASS", "FLAGS", "MATERIAL")

# The game's name tables: a CLASS name's bit is its place; a SUBCLASS name's bit its place in
# its own list, the lists searched in order.
CLASS_NAMES = ["MISSILE", "MONSTER", "PLAYER", "OBSTACLE", "FOOD", "EXIT", "KEY", "DOOR", "INFO_BOOK",
               "TRIGGER", "TRANSPORTER", "HOLE", "WAND", "FIRE", "ELEVATOR", "ELEVATOR_SHAFT", "DANGEROUS",
               "MONSTERGENERATOR", "READABLE", "LIGHT", "SIMPLE", "COMPLEX", "IMMOBILE", "VISIBLE_ENABLE",
               "WEAPON", "ARMOR", "NOT_STACKABLE", "TREASURE", "FLAG", "CLIENT_PERSIST", "CLIENT_PREDICT",
               "PICKUP"]
SUBCLASS_LISTS = [
    ["HELMET", "SHIELD", "BREASTPLATE", "ARM_ARMOR", "PANTS", "BOOTS", "SHIRT", "LEG_ARMOR", "BACK"],
    ["FLAG", "QUIVER", "BOW", "CROSSBOW", "ARROW", "BOLT", "CHAKRAM", "SHURIKEN", "SWORD", "LONG_SWORD",
     "GREAT_SWORD", "MACE", "AXE", "OGRE_AXE", "HAMMER", "STAFF", "STAFF_SULPHOROUS_FLARE",
     "STAFF_SULPHOROUS_SHOWER", "STAFF_LIGHTNING", "STAFF_FIREBALL", "STAFF_TRIPLE_FIREBALL",
     "STAFF_FORCE_OF_NATURE", "STAFF_DEATH_RAY", "STAFF_OBLIVION_HALBERD", "STAFF_OBLIVION_HEART",
     "STAFF_OBLIVION_WIERDLING", "STAFF_OBLIVION_ORB"],
    ["SMALL_MONSTER", "MEDIUM_MONSTER", "LARGE_MONSTER", "SHOPKEEPER", "NPC", "FEMALE_NPC", "UNDEAD", "MONITOR",
     "MIGRATE", "IMMUNE_POISON", "IMMUNE_FIRE", "IMMUNE_ELECTRICITY", "IMMUNE_FEAR", "BOMBER", "NO_TARGET",
     "NO_SPELL_TARGET", "HAS_SOUL", "WARCRY_STUN", "LOOK_AROUND", "WOUNDED_NPC"],
    ["SIMPLE", "APPLE", "JUG", "POTION", "HEALTH_POTION", "MANA_POTION", "CURE_POISON_POTION", "MUSHROOM",
     "HASTE_POTION", "INVISIBILITY_POTION", "SHIELD_POTION", "FIRE_PROTECT_POTION", "SHOCK_PROTECT_POTION",
     "POISON_PROTECT_POTION", "INVULNERABILITY_POTION", "INFRAVISION_POTION", "VAMPIRISM_POTION"],
    ["HEAVY", "LAVA", "GATE", "VISIBLE_OBELISK", "INVISIBLE_OBELISK", "TECH", "LOTD", "USEABLE", "CHEST_NW",
     "CHEST_NE", "CHEST_SE", "CHEST_SW", "STONE_DOOR"],
    ["SPELL_BOOK", "FIELD_GUIDE", "ABILITY_BOOK"],
    ["MISSILE_COUNTERSPELL", "MAGIC"],
    ["GENERATOR_NW", "GENERATOR_NE", "GENERATOR_SE", "GENERATOR_SW"],
    ["QUEST_EXIT", "QUEST_WARP_EXIT"],
]
ASCII_SPACE = " \t\n\v\f\r"


def keys(names):
    count = {}
    out = []
    for name in names:
        count[name] = count.get(name, 0) + 1
        # A name holding '#' is always counted: no key stands for two records.
        out.append(name if count[name] == 1 and "#" not in name else "%s#%d" % (name, count[name]))
    assert len(set(out)) == len(out)
    return out


def upper(text):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in text)


def flag_list(text):
    pieces = [upper(p.strip(" \r\n")) for p in text.split("+")]
    return "+".join(sorted((p for p in pieces if p), key=lambda p: p.encode()))


def flag_words(text):
    # FLAGS: the game splits at '+', blanks and tabs and compares each name in its own case.
    words = set(w for w in text.replace("\t", "+").replace(" ", "+").split("+") if w)
    return "+".join(sorted(words, key=lambda p: p.encode()))


def name_bits(key, value):
    """The bits the game reads from a CLASS or SUBCLASS value."""
    value = value.strip(ASCII_SPACE)
    if not value or upper(value[:4]) == "NULL":
        return 0
    bits = 0
    for piece in value.split("+"):
        piece = upper(piece.strip(ASCII_SPACE))
        if key == "CLASS":
            if piece in CLASS_NAMES:
                bits |= 1 << CLASS_NAMES.index(piece)
            continue
        for names in SUBCLASS_LISTS:
            if piece in names:
                bits |= 1 << names.index(piece)
                break
    return bits


def norm_line(line):
    if line in ("CLASS", "SUBCLASS"):
        return line + " = %d" % name_bits(line, "")
    if len(line) > 2 and " = " in line:
        key, rest = line.split(" = ", 1)
        if key in ("CLASS", "SUBCLASS"):
            return key + " = %d" % name_bits(key, rest)
        if key == "FLAGS":
            return key + " = " + flag_words(rest)
        if key in FLAG_KEYS:
            return key + " = " + flag_list(rest)
    return line


def record_lines(old, new):
    balance = {}
    for line in old:
        balance[norm_line(line)] = balance.get(norm_line(line), 0) + 1
    for line in new:
        balance[norm_line(line)] = balance.get(norm_line(line), 0) - 1
    out = []
    for line in old:
        if balance[norm_line(line)] > 0:
            balance[norm_line(line)] -= 1
            out.append("- " + line)
    for line in new:
        if balance[norm_line(line)] < 0:
            balance[norm_line(line)] += 1
            out.append("+ " + line)
    return out


def section(old, new, moves):
    old_keys = keys([name for name, _ in old])
    new_keys = keys([name for name, _ in new])
    place = {}
    for i, key in enumerate(old_keys):
        place.setdefault(key, i)
    out = []
    for j, key in enumerate(new_keys):
        if key not in place:
            out.append(["0", key] + ["+ " + l for l in new[j][1]])
            continue
        i = place[key]
        lines = ["place %d -> %d" % (i, j)] if moves and i != j else []
        lines += record_lines(old[i][1], new[j][1])
        if lines:
            out.append(["1", key] + lines)
    new_set = set(new_keys)
    for i, key in enumerate(old_keys):
        if key not in new_set:
            out.append(["2", key] + ["- " + l for l in old[i][1]])
    return out


NAMES = ["Bow", "bow", "Arrow", "Bow#2", "Bow#2#1", "Sword", "X", "X#"]
FLAGS = ["A", "b", "C", "d e", "", " ", "MONSTER", "monster", "Immobile", "NULL", "null", "Nullish", "SWORD",
         "shield", "QUIVER", " FLAG"]
PLAIN = ["SPEED = 1", "SPEED = 2", "speed = 1", "MASS = 3", "bare", "A = ", "x", "CLASS", "SUBCLASS"]


def random_line(rng):
    if rng.random() < 0.5:
        return rng.choice(PLAIN)
    key = rng.choice(FLAG_KEYS + ("flags", "Class"))
    pieces = [rng.choice(FLAGS) for _ in range(rng.randint(0, 3))]
    return key + " = " + rng.choice(["+", " + ", "++"]).join(pieces)


def reshape(rng, lines):
    lines = list(lines)
    rng.shuffle(lines)
    if lines and rng.random() < 0.3:
        lines[rng.randrange(len(lines))] = random_line(rng)
    if rng.random() < 0.2:
        lines.append(random_line(rng))
    return lines


def random_lists(rng):
    old = [(rng.choice(NAMES), [random_line(rng) for _ in range(rng.randint(0, 4))])
           for _ in range(rng.randint(0, 7))]
    new = [(name, reshape(rng, lines) if rng.random() < 0.5 else list(lines)) for name, lines in old
           if rng.random() < 0.85]
    for _ in range(rng.randint(0, 2)):
        new.insert(rng.randint(0, len(new)), (rng.choice(NAMES), [random_line(rng)]))
    if new and rng.random() < 0.5:
        i, j = rng.randrange(len(new)), rng.randrange(len(new))
        new[i], new[j] = new[j], new[i]
    return old, new


def main():
    cli = sys.argv[1]
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(20261217)
    commands = []
    expected = []
    for _ in range(cases):
        names = [rng.choice(NAMES) for _ in range(rng.randint(0, 6))]
        commands.append("\t".join(["K"] + names))
        expected.append("\t".join(keys(names)))

        flags = rng.choice(["+", " + ", "++", "+ \r"]).join(rng.choice(FLAGS) for _ in range(rng.randint(0, 4)))
        commands.append("F\t" + flags)
        expected.append(flag_list(flags))
        commands.append("W\t" + flags)
        expected.append(flag_words(flags))

        old = [random_line(rng) for _ in range(rng.randint(0, 5))]
        new = reshape(rng, old)
        commands.append("\t".join(["L", str(len(old))] + old + new))
        expected.append("\t".join(record_lines(old, new)))

        old_list, new_list = random_lists(rng)
        moves = rng.random() < 0.5
        commands.append("S\t%d\t%d\t%d" % (moves, len(old_list), len(new_list)))
        for name, lines in old_list + new_list:
            commands.append("\t".join([name] + lines))
        expected += ["\t".join(r) for r in section(old_list, new_list, moves)] + ["."]

    run = subprocess.run([cli], input=("\n".join(commands) + "\n").encode(), capture_output=True, check=True)
    got = run.stdout.decode().split("\n")[:-1]
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            print("output line %d differs:\n  ours:  %r\n  model: %r" % (i + 1, a, b))
            return 1
    if len(got) != len(expected):
        print("ours gave %d lines, the model %d" % (len(got), len(expected)))
        return 1
    print("the model agrees on %d cases" % cases)
    return 0


if __name__ == "__main__":
    sys.exit(main())

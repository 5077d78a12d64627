// The builtin table, transcribed once from the table of builtins by a generator; edit with care.
#include "formats/script/builtins.h"

namespace nox::script {

namespace {
// Short names for the type codes, so that a row below reads like a signature. They repeat the
// values of typeVoid to typeFunction in the header, and nothing here ties the two sets together,
// so a changed code has to be changed in both. Int also stands for a single game object and Object
// for walls, waypoints and groups: ObjectOn in row 15 takes an Int, ObjectGroupOn in row 16 takes
// an Object. Func occurs only among arguments, never as a result.
constexpr uint8_t Void = 0, Int = 1, Float = 2, String = 3, Object = 4, Func = 5;  // type codes
} // namespace

// The position of a row is its builtin number, and builtin() indexes the table with the number
// without any search. The number comments beside the rows are not checked by anything. Inserting,
// removing or swapping a row renumbers the rows it moves, and scripts already compiled would then
// call a different function. That is why rows such as "Unused1f" keep their place: it is row 31,
// which is 1f in hex.
const std::array<Builtin, gameBuiltinCount>& gameBuiltinTable() {
    // Built on the first call and kept for the rest of the run, because the argument vectors need
    // run-time construction; a local static is also initialised only once when several threads
    // arrive together. Each row gives name, result and arguments and leaves both counts at their
    // default of 255, so a call must give exactly the listed arguments: SecondTimer with {Int,
    // Func} takes two, no fewer. One row too many fails to compile, but one too few compiles and
    // leaves a last entry with an empty name and no arguments.
    static const std::array<Builtin, gameBuiltinCount> table = {{
        {"Wall", Object, {Int, Int}},  // 0
        {"WallOpen", Void, {Object}},  // 1
        {"WallGroupOpen", Void, {Object}},  // 2
        {"WallClose", Void, {Object}},  // 3
        {"WallGroupClose", Void, {Object}},  // 4
        {"WallToggle", Void, {Object}},  // 5
        {"WallGroupToggle", Void, {Object}},  // 6
        {"WallBreak", Void, {Object}},  // 7
        {"WallGroupBreak", Void, {Object}},  // 8
        {"SecondTimer", Int, {Int, Func}},  // 9
        {"FrameTimer", Int, {Int, Func}},  // 10
        {"Move", Void, {Int, Object}},  // 11
        {"GroupMove", Void, {Object, Object}},  // 12
        {"LookAtDirection", Void, {Int, Int}},  // 13
        {"GroupLookAtDirection", Void, {Object, Int}},  // 14
        {"ObjectOn", Void, {Int}},  // 15
        {"ObjectGroupOn", Void, {Object}},  // 16
        {"WaypointOn", Void, {Object}},  // 17
        {"WaypointGroupOn", Void, {Object}},  // 18
        {"ObjectOff", Void, {Int}},  // 19
        {"ObjectGroupOff", Void, {Object}},  // 20
        {"WaypointOff", Void, {Object}},  // 21
        {"WaypointGroupOff", Void, {Object}},  // 22
        {"ObjectToggle", Void, {Int}},  // 23
        {"ObjectGroupToggle", Void, {Object}},  // 24
        {"WaypointToggle", Void, {Object}},  // 25
        {"WaypointGroupToggle", Void, {Object}},  // 26
        {"Delete", Void, {Int}},  // 27
        {"GroupDelete", Void, {Object}},  // 28
        {"Wander", Void, {Int}},  // 29
        {"GroupWander", Void, {Object}},  // 30
        {"Unused1f", Void, {Int}},  // 31
        {"Unused20", Void, {Int}},  // 32
        {"GoBackHome", Void, {Int}},  // 33
        {"AudioEvent", Void, {String, Object}},  // 34
        {"Print", Void, {String}},  // 35
        {"PrintToAll", Void, {String}},  // 36
        {"Chat", Void, {Int, String}},  // 37
        {"StopScript", Void, {}},  // 38
        {"UnlockDoor", Void, {Int}},  // 39
        {"LockDoor", Void, {Int}},  // 40
        {"IsObjectOn", Int, {Int}},  // 41
        {"IsWaypointOn", Int, {Object}},  // 42
        {"IsLocked", Int, {Int}},  // 43
        {"RandomFloat", Float, {Float, Float}},  // 44
        {"Random", Int, {Int, Int}},  // 45
        {"SecondTimerWithArg", Int, {Int, Int, Func}},  // 46
        {"FrameTimerWithArg", Int, {Int, Int, Func}},  // 47
        {"IntToString", String, {Int}},  // 48
        {"FloatToString", String, {Float}},  // 49
        {"CreateObject", Int, {String, Object}},  // 50
        {"Damage", Void, {Int, Int, Int, Int}},  // 51
        {"GroupDamage", Void, {Object, Int, Int, Int}},  // 52
        {"CreateMover", Int, {Int, Object, Float}},  // 53
        {"GroupCreateMover", Void, {Object, Object, Float}},  // 54
        {"AwardSpell", Int, {Int, String}},  // 55
        {"GroupAwardSpell", Void, {Object, String}},  // 56
        {"Enchant", Void, {Int, String, Float}},  // 57
        {"GroupEnchant", Void, {Object, String, Float}},  // 58
        {"GetHost", Int, {}},  // 59
        {"Object", Int, {String}},  // 60
        {"GetObjectX", Float, {Int}},  // 61
        {"GetWaypointX", Float, {Object}},  // 62
        {"GetObjectY", Float, {Int}},  // 63
        {"GetWaypointY", Float, {Object}},  // 64
        {"GetObjectZ", Float, {Int}},  // 65
        {"GetDirection", Int, {Int}},  // 66
        {"MoveObject", Void, {Int, Float, Float}},  // 67
        {"MoveWaypoint", Void, {Object, Float, Float}},  // 68
        {"Raise", Void, {Int, Float}},  // 69
        {"LookWithAngle", Void, {Int, Int}},  // 70
        {"PushObjectTo", Void, {Int, Float, Float}},  // 71
        {"PushObject", Void, {Int, Float, Float, Float}},  // 72
        {"GetLastItem", Int, {Int}},  // 73
        {"GetPreviousItem", Int, {Int}},  // 74
        {"HasItem", Int, {Int, Int}},  // 75
        {"GetHolder", Int, {Int}},  // 76
        {"Pickup", Int, {Int, Int}},  // 77
        {"Drop", Int, {Int, Int}},  // 78
        {"HasClass", Int, {Int, String}},  // 79
        {"Unused50", Void, {}},  // 80
        {"HasEnchant", Int, {Int, String}},  // 81
        {"EnchantOff", Void, {Int, String}},  // 82
        {"CurrentHealth", Int, {Int}},  // 83
        {"MaxHealth", Int, {Int}},  // 84
        {"RestoreHealth", Void, {Int, Int}},  // 85
        {"Distance", Float, {Float, Float, Float, Float}},  // 86
        {"IsVisibleTo", Int, {Int, Int}},  // 87
        {"Unused58", Void, {Int, Int}},  // 88
        {"Unused59", Void, {Int, Int}},  // 89
        {"Unused5a", Void, {Int, Int}},  // 90
        {"Unused5b", Void, {Int, Int}},  // 91
        {"Unused5c", Void, {Int, Int}},  // 92
        {"Unused5d", Void, {Int, Int}},  // 93
        {"Unused5e", Int, {String}},  // 94
        {"GetCharacterData", Int, {Int}},  // 95
        {"LookAtObject", Void, {Int, Int}},  // 96
        {"Walk", Void, {Int, Float, Float}},  // 97
        {"GroupWalk", Void, {Object, Float, Float}},  // 98
        {"CancelTimer", Int, {Int}},  // 99
        {"Effect", Void, {String, Float, Float, Float, Float}},  // 100
        {"SetOwner", Void, {Int, Int}},  // 101
        {"GroupSetOwner", Void, {Int, Object}},  // 102
        {"SetOwners", Void, {Object, Int}},  // 103
        {"GroupSetOwners", Void, {Object, Object}},  // 104
        {"IsOwnedBy", Int, {Int, Int}},  // 105
        {"GroupIsOwnedBy", Int, {Int, Object}},  // 106
        {"IsOwnedByAny", Int, {Object, Int}},  // 107
        {"GroupIsOwnedByAny", Int, {Object, Object}},  // 108
        {"ClearOwner", Void, {Int}},  // 109
        {"Waypoint", Object, {String}},  // 110
        {"WaypointGroup", Object, {String}},  // 111
        {"ObjectGroup", Object, {String}},  // 112
        {"WallGroup", Object, {String}},  // 113
        {"ChatTimerSeconds", Void, {Int, String, Int}},  // 114
        {"ChatTimer", Void, {Int, String, Int}},  // 115
        {"Unused74", Void, {Int, Int}},  // 116
        {"DestroyChat", Void, {Int}},  // 117
        {"DestroyEveryChat", Void, {}},  // 118
        {"SetQuestStatus", Void, {Int, String}},  // 119
        {"SetQuestStatusFloat", Void, {Float, String}},  // 120
        {"GetQuestStatus", Int, {String}},  // 121
        {"GetQuestStatusFloat", Float, {String}},  // 122
        {"ResetQuestStatus", Void, {String}},  // 123
        {"IsTrigger", Int, {Int}},  // 124
        {"IsCaller", Int, {Int}},  // 125
        {"SetDialog", Void, {Int, String, Func, Func}},  // 126
        {"CancelDialog", Void, {Int}},  // 127
        {"StoryPic", Void, {Int, String}},  // 128
        {"TellStory", Void, {String, String}},  // 129
        {"StartDialog", Void, {Int, Int}},  // 130
        {"CastSpellObjectObject", Void, {String, Int, Int}},  // 131
        {"CastSpellObjectLocation", Void, {String, Int, Float, Float}},  // 132
        {"CastSpellLocationObject", Void, {String, Float, Float, Int}},  // 133
        {"CastSpellLocationLocation", Void, {String, Float, Float, Float, Float}},  // 134
        {"UnBlind", Void, {}},  // 135
        {"Blind", Void, {}},  // 136
        {"WideScreen", Void, {Int}},  // 137
        {"GetElevatorStatus", Int, {Int}},  // 138
        {"CreatureGuard", Void, {Int, Float, Float, Float, Float, Float}},  // 139
        {"CreatureGroupGuard", Void, {Object, Float, Float, Float, Float, Float}},  // 140
        {"CreatureHunt", Void, {Int}},  // 141
        {"CreatureGroupHunt", Void, {Object}},  // 142
        {"CreatureIdle", Void, {Int}},  // 143
        {"CreatureGroupIdle", Void, {Object}},  // 144
        {"CreatureFollow", Void, {Int, Int}},  // 145
        {"CreatureGroupFollow", Void, {Object, Int}},  // 146
        {"AggressionLevel", Void, {Int, Float}},  // 147
        {"GroupAggressionLevel", Void, {Object, Float}},  // 148
        {"HitLocation", Void, {Int, Float, Float}},  // 149
        {"GroupHitLocation", Void, {Object, Float, Float}},  // 150
        {"HitFarLocation", Void, {Int, Float, Float}},  // 151
        {"GroupHitFarLocation", Void, {Object, Float, Float}},  // 152
        {"SetRoamFlag", Void, {Int, Int}},  // 153
        {"GroupSetRoamFlag", Void, {Object, Int}},  // 154
        {"Attack", Void, {Int, Int}},  // 155
        {"GroupAttack", Void, {Object, Int}},  // 156
        {"JournalEntry", Void, {Int, String, Int}},  // 157
        {"JournalDelete", Void, {Int, String}},  // 158
        {"JournalEdit", Void, {Int, String, Int}},  // 159
        {"RetreatLevel", Void, {Int, Float}},  // 160
        {"GroupRetreatLevel", Void, {Object, Float}},  // 161
        {"ResumeLevel", Void, {Int, Float}},  // 162
        {"GroupResumeLevel", Void, {Object, Float}},  // 163
        {"RunAway", Void, {Int, Int, Int}},  // 164
        {"GroupRunAway", Void, {Object, Int, Int}},  // 165
        {"PauseObject", Void, {Int, Int}},  // 166
        {"GroupPauseObject", Void, {Object, Int}},  // 167
        {"IsAttackedBy", Int, {Int, Int}},  // 168
        {"GetGold", Int, {Int}},  // 169
        {"ChangeGold", Void, {Int, Int}},  // 170
        {"GetAnswer", Int, {Int}},  // 171
        {"GiveXp", Void, {Int, Float}},  // 172
        {"HasSubclass", Int, {Int, String}},  // 173
        {"AutoSave", Void, {}},  // 174
        {"Music", Void, {Int, Int}},  // 175
        {"StartupScreen", Void, {Int}},  // 176
        {"IsTalking", Int, {}},  // 177
        {"GetTrigger", Int, {}},  // 178
        {"GetCaller", Int, {}},  // 179
        {"MakeFriendly", Void, {Int}},  // 180
        {"MakeEnemy", Void, {Int}},  // 181
        {"BecomePet", Void, {Int}},  // 182
        {"BecomeEnemy", Void, {Int}},  // 183
        {"IsFriendly", Int, {Int}},  // 184
        {"IsPet", Int, {Int}},  // 185
        {"SetHalberd", Void, {Int}},  // 186
        {"DeathScreen", Void, {Int}},  // 187
        {"Frozen", Void, {Int, Int}},  // 188
        {"NoWallSound", Void, {Int}},  // 189
        {"SetCallback", Void, {Int, Int, Func}},  // 190
        {"DeleteObjectTimer", Void, {Int, Int}},  // 191
        {"TrapSpells", Void, {Int, String, String, String}},  // 192
        {"IsTrading", Int, {}},  // 193
        {"ClearMessages", Void, {Int}},  // 194
        {"SetShopkeeperText", Void, {Int, String}},  // 195
        {"ImmediateUnBlind", Void, {}},  // 196
        {"IsSummoned", Int, {Int}},  // 197
        {"ZombieStayDown", Void, {Int}},  // 198
        {"ZombieGroupStayDown", Void, {Object}},  // 199
        {"RaiseZombie", Void, {Int}},  // 200
        {"RaiseZombieGroup", Void, {Object}},  // 201
        {"MusicPushEvent", Void, {}},  // 202
        {"MusicPopEvent", Void, {}},  // 203
        {"MusicEvent", Void, {}},  // 204
        {"IsGameBall", Int, {Int}},  // 205
        {"IsCrown", Int, {Int}},  // 206
        {"EndGame", Void, {Int}},  // 207
        {"ImmediateBlind", Void, {}},  // 208
        {"ChangeScore", Void, {Int, Int}},  // 209
        {"GetScore", Int, {Int}},  // 210
    }};
    // Each call hands out the same object, so callers may keep references to rows and views of
    // their names. The name map in findBuiltin does so: its keys point at these names and are not
    // copies.
    return table;
}

// Here the row is not the number. Row 0 belongs to 1034 and row 1 to 1051 through
// engineBuiltinNumbers, and both builtin() and findBuiltin() walk the two arrays with one shared
// index. A row that is added or moved needs the same change in that list, or a name would lead to
// the wrong number.
const std::array<Builtin, 2>& engineBuiltinTable() {
    // The two trailing values are minArguments and checkedArguments, both 1 instead of the default
    // 255. A call may therefore give one to five arguments, and only the first has its type
    // checked. For LuauCall("f", 2.5) compileCall checks "f" as a string, accepts the float in
    // spite of the Int in the list, and pushes three int zeros for the arguments left out. The
    // length of the list still matters, since it sets the upper limit of five.
    static const std::array<Builtin, 2> table = {{
        {"LuauCall", Void, {String, Int, Int, Int, Int}, 1, 1},  // 1034
        {"LuauCallReturn", Int, {String, Int, Int, Int, Int}, 1, 1},  // 1051
    }};
    // As with the game's table, the reference stays valid after the call, so builtin() can return
    // a row of it directly.
    return table;
}

// A second way to reach the same table, not a copy. The reference is bound while this file's
// statics are initialised, and the order of that relative to other files is not fixed. Code that
// may run during static initialisation must call gameBuiltinTable() instead, which builds the
// table on demand.
const std::array<Builtin, gameBuiltinCount>& gameBuiltins = gameBuiltinTable();
// Bound at the same stage as gameBuiltins, with the same limit: an initialiser in another file
// could run before it and has to go through engineBuiltinTable().
const std::array<Builtin, 2>& engineBuiltins = engineBuiltinTable();
// Unlike the two references above, this holds plain constants and is ready before any run-time
// initialisation, so isBuiltinNumber() and builtin() can read it at any time. The order must match
// the rows of engineBuiltinTable(). The values also have to agree with luauCallNumber and
// luauCallReturnNumber in the header, which compileCall compares against, and they lie within the
// reserved range of 1024 to 2047.
const std::array<uint32_t, 2> engineBuiltinNumbers = {1034, 1051};

} // namespace nox::script

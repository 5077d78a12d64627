nox.onMapCall("VdA", f)
 local 이 = “x” ~= $ ! \ 
local s = "\u{110000}\256\x4"

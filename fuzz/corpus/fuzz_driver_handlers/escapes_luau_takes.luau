local path = "C:\Games\Vardun" s = `\q\{` nox.onMapCall("Vd\68e\x61\u{64}", f)
nox.onMapCall('maps\skarl', f)

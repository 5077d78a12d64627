-- Loads a Luau data file (its type annotations removed, for plain Lua) and prints the table it
-- returns, one "path = value" line per leaf in sorted order: strings as %q, integers as %d,
-- other numbers as %.17g ("nan", "inf", "-inf" for those).
local path = arg[1]
local file = assert(io.open(path, "rb"))
local text = file:read("a")
file:close()
text = text:gsub("%(bits: number%): number", "(bits)")
local chunk = assert(load(text, "=" .. path, "t"))
local value = chunk()

local function keyText(k)
  if type(k) == "number" then return "[" .. string.format("%d", k) .. "]" end
  return "[" .. string.format("%q", k) .. "]"
end

local function valueText(v)
  if type(v) == "string" then return string.format("%q", v) end
  if math.type(v) == "integer" then return string.format("%d", v) end
  if v ~= v then return "nan" end
  if v == math.huge then return "inf" end
  if v == -math.huge then return "-inf" end
  return string.format("%.17g", v)
end

local lines = {}
local function walk(prefix, t)
  for k, v in pairs(t) do
    local p = prefix .. keyText(k)
    if type(v) == "table" then walk(p, v) else lines[#lines + 1] = p .. " = " .. valueText(v) end
  end
end
walk("", value)
table.sort(lines)
io.write(table.concat(lines, "\n"), "\n")

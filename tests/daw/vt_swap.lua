-- Load VT_SESSION_DIR/VT_NAME, put VT_NEW in place of each track's processor named VT_OLD, at its place,
-- and save. VT_NEW is a Lua DSP user script when VT_TYPE is "Lua", otherwise a plug-in of that type (as
-- ARDOUR.PluginType names it); with no VT_NEW the old one is only taken out.
local NAME, OLD, NEW, TYPE = os.getenv("VT_NAME"), os.getenv("VT_OLD"), os.getenv("VT_NEW") or "", os.getenv("VT_TYPE")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(os.getenv("VT_SESSION_DIR") .. "/" .. NAME, NAME), "session not loaded")
local function make()
  if TYPE == "Lua" then return ARDOUR.LuaAPI.new_luaproc(Session, NEW) end
  return ARDOUR.LuaAPI.new_plugin(Session, NEW, ARDOUR.PluginType[TYPE], "")
end
local function run()
  local swapped = 0
  for r in Session:get_routes():iter() do
    for i = 0, 3 do
      local old = r:nth_plugin(i)
      if not old:isnil() and old:name() == OLD then
        local new = NEW ~= "" and make() or nil
        assert(NEW == "" or not new:isnil(), "nothing named " .. NEW)
        -- In before the old one comes out: with a track's only instrument taken out first, adding one
        -- now and then has Ardour register an output port that still exists, and abort.
        if new then print("add:", r:add_processor_by_index(new, i, nil, true)) end
        print("remove:", r:remove_processor(old, nil, true))
        swapped = swapped + 1
        break
      end
    end
  end
  print("swapped:", swapped)
  print("save:", Session:save_state("", false, false, false, false, false))
end
run(); collectgarbage(); close_session(); print("closed")

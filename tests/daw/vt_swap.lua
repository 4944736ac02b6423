-- Load VT_SESSION_DIR/VT_NAME, put the Lua DSP source named VT_SOURCE (a user script) in place of each
-- track's VT NoteGen, at the same place ahead of the plug-in, and save.
local NAME, SOURCE = os.getenv("VT_NAME"), os.getenv("VT_SOURCE")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(os.getenv("VT_SESSION_DIR") .. "/" .. NAME, NAME), "session not loaded")
local function run()
  local swapped = 0
  for r in Session:get_routes():iter() do
    local old = r:nth_plugin(0)
    if not old:isnil() and old:name() == "VT NoteGen" then
      local new = ARDOUR.LuaAPI.new_luaproc(Session, SOURCE)
      assert(not new:isnil(), "no Lua source named " .. SOURCE)
      print("remove:", r:remove_processor(old, nil, true), "add:", r:add_processor_by_index(new, 0, nil, true))
      swapped = swapped + 1
    end
  end
  print("swapped:", swapped)
  print("save:", Session:save_state("", false, false, false, false, false))
end
run(); collectgarbage(); close_session(); print("closed")

-- Renders the tests' signal through Vaskel in a new headless Ardour session and
-- exports it, printing what Ardour lists for the plug-in. Run by ardour7-lua
-- with VASKEL_SESSION (a folder that does not exist yet), VASKEL_FORMAT
-- ("VST3" or "LV2") and VASKEL_FRAMES (the length of the export).
local folder = os.getenv ("VASKEL_SESSION")
local format = os.getenv ("VASKEL_FORMAT")
local frames = math.tointeger (os.getenv ("VASKEL_FRAMES"))
local types = { VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 }

-- The dummy backend runs in real time with no sound card, 1024 frames a cycle.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_buffer_size (1024)
local session = create_session (folder, "vaskel", 48000)
assert (session, "no session")

-- What Ardour lists, one line per plug-in of that name.
local found = nil
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.name == "Vaskel" and info.type == types[format] then
		print (string.format ("listed: name=%s maker=%s inputs=%d outputs=%d", info.name, info.creator,
		                      info.n_inputs:n_audio (), info.n_outputs:n_audio ()))
		found = info
	end
end
assert (found, "Ardour does not list Vaskel as " .. format)

-- A stereo track: the signal, then Vaskel; the fader stays at unity.
local track = session:new_audio_track (2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
assert (track:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (session, "Vaskel Test Signal"), 0, nil, true) == 0)
local effect = ARDOUR.LuaAPI.new_plugin (session, found.unique_id, found.type, "")
assert (not effect:isnil (), "Vaskel could not be instantiated")
assert (track:add_processor_by_index (effect, 1, nil, true) == 0)

-- The parameters a user can set (not the ports that carry audio, report
-- latency or tell the plug-in that the host runs faster than real time).
local plugin = effect:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do
	if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
		local label = plugin:parameter_label (i)
		if label ~= "Free Wheeling" then
			print ("parameter: " .. label)
		end
	end
end

local export = session:simple_export ()
export:set_name ("take")
export:set_folder (folder .. "/out")
export:set_range (0, frames)
assert (export:set_preset ("5d2b8f7e-0c1b-4f59-8a55-2f0c3a9d7e11"), "no export preset")
assert (export:run_export (), "the export failed")
print ("exported: " .. folder .. "/out/take.wav")
close_session ()

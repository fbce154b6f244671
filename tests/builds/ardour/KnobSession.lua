-- Makes a session with one MIDI track that plays Plexa (LV2 or VST3) at the
-- period asked for on the dummy backend, gives it a preset, steps its first
-- knob at the points asked for and exports the session's first samples as
-- 32-bit float (one export a session: a second one in the same Ardour writes
-- only a header). What it finds and does goes to the standard output as
-- "KEY: value" lines the test reads; "ENGINE:" says Ardour itself did not
-- start.
--
-- Asked through the environment: PLEXA_FORMAT ("LV2" or "VST3"),
-- PLEXA_PERIOD, PLEXA_SESSION (a folder that does not exist yet),
-- PLEXA_PRESET (a preset's label), PLEXA_KNOB (the knob's name),
-- PLEXA_KNOB_PROPERTY (the end of its LV2 property's URI),
-- PLEXA_POINTS ("sample:value,..." values from 0 to 1 of the knob's range,
-- held until the next), PLEXA_LENGTH (samples to export), and, for a
-- reference track beside Plexa's, PLEXA_REFERENCE_POINTS (its points, in the
-- same form).
io.stdout:setvbuf ("no")

local format = os.getenv ("PLEXA_FORMAT")
local period = tonumber (os.getenv ("PLEXA_PERIOD"))
local folder = os.getenv ("PLEXA_SESSION")
local presetLabel = os.getenv ("PLEXA_PRESET")
local knobName = os.getenv ("PLEXA_KNOB")
local knobProperty = ":" .. os.getenv ("PLEXA_KNOB_PROPERTY")
local length = tonumber (os.getenv ("PLEXA_LENGTH"))
local points = {}
for sample, value in string.gmatch (os.getenv ("PLEXA_POINTS") or "", "(%d+):([%d%.]+)") do
	points[#points + 1] = { tonumber (sample), tonumber (value) }
end

local function fail (what)
	print ("FAILED: " .. what)
	os.exit (2)
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then
	print ("ENGINE: the dummy backend is not there")
	os.exit (3)
end
backend:set_device_name ("Silence")
backend:set_sample_rate (48000)
backend:set_buffer_size (period)
if AudioEngine:start (false) ~= 0 then
	print ("ENGINE: the dummy backend does not start")
	os.exit (3)
end
print ("PERIOD: " .. backend:buffer_size ())

if not create_session (folder, "plexa", 48000) then
	print ("ENGINE: no session could be made")
	os.exit (3)
end

local pluginType = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local info = ARDOUR.LuaAPI.new_plugin_info ("Plexa", pluginType)
if info:isnil () then fail ("Ardour does not find Plexa as " .. format) end

-- The knob: a parameter (a port or a VST 3 parameter) or an LV2 property
-- (the automation type after the parameters', which Lua is not given).
local propertyAutomation = ARDOUR.AutomationType.PluginPropertyAutomation or ARDOUR.AutomationType.PluginAutomation + 1

local function findKnob (automatable)
	for _, kind in ipairs ({ { ARDOUR.AutomationType.PluginAutomation, "parameter", 4096 }, { propertyAutomation, "property", 65536 } }) do
		for id = 0, kind[3] do
			local c = automatable:automation_control (Evoral.Parameter (kind[1], 0, id), false)
			if not c:isnil () and (c:name () == knobName or c:name ():sub (-#knobProperty) == knobProperty) then
				return c, kind[2]
			end
		end
	end
	local names = {}
	for _, kind in ipairs ({ ARDOUR.AutomationType.PluginAutomation, propertyAutomation }) do
		for id = 0, 65536 do
			local c = automatable:automation_control (Evoral.Parameter (kind, 0, id), false)
			if not c:isnil () and #names < 20 then names[#names + 1] = kind .. "/" .. id .. " " .. c:name () end
		end
	end
	fail ("no knob named " .. knobName .. " among " .. table.concat (names, ", "))
end

-- A MIDI track playing Plexa with the held note and the preset, its knob
-- in automation playback: the track and the knob's control.
local function plexaTrack (name)
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		false, info, nil, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:size () ~= 1 then fail ("no track") end
	local track = tracks:front ()
	local plexa = track:nth_plugin (0)
	if plexa:isnil () or plexa:to_insert ():isnil () then fail ("the track has no Plexa") end
	local insert = plexa:to_insert ()
	local plugin = insert:plugin (0)

	local note = ARDOUR.LuaAPI.new_luaproc (Session, "Plexa Test Held Note")
	if note:isnil () then fail ("no held note") end
	if track:add_processor_by_index (note, 0, nil, true) ~= 0 then fail ("the held note does not go in") end

	local preset = plugin:preset_by_label (presetLabel)
	if preset == nil then fail ("no preset " .. presetLabel) end
	local before = ARDOUR.LuaAPI.monotonic_time ()
	if not plugin:load_preset (preset) then fail ("the preset does not load") end
	print ("PRESET_US: " .. (ARDOUR.LuaAPI.monotonic_time () - before))

	local control, how = findKnob (insert:to_automatable ())
	print ("KNOB: " .. how)
	control:set_automation_state (ARDOUR.AutoState.Play)
	return track, control
end

-- Steps: each value holds until the next point.
local function addPoints (control, list)
	local points = control:alist ()
	local lower, upper = control:lower (), control:upper ()
	points:set_interpolation (Evoral.ControlList.Discrete or 0)
	points:add (Temporal.timepos_t (0), lower, false, false)
	for _, point in ipairs (list) do
		points:add (Temporal.timepos_t (point[1]), lower + point[2] * (upper - lower), false, false)
	end
	return points:size ()
end

local track, control = plexaTrack ("Plexa")

-- A reference track beside it, asked for with PLEXA_REFERENCE_POINTS: a
-- second Plexa with those points, in the same session and so in the same
-- run of Ardour's. The export's first channel is then the first track's
-- first channel, its second the reference's first.
local referencePoints = os.getenv ("PLEXA_REFERENCE_POINTS")
local reference, referenceControl
if referencePoints then
	reference, referenceControl = plexaTrack ("Reference")
end

-- Connections are made by Ardour's own thread.
ARDOUR.LuaAPI.usleep (500000)

if reference then
	local master = Session:master_out ():input ()
	for index, routed in ipairs ({ track, reference }) do
		local outputs = routed:output ()
		for channel = 0, outputs:n_ports ():n_audio () - 1 do
			outputs:audio (channel):disconnect_all ()
		end
		if outputs:audio (0):connect (master:audio (index - 1):name ()) ~= 0 then fail ("the track's output does not connect") end
	end
	local list = {}
	for sample, value in string.gmatch (referencePoints, "(%d+):([%d%.]+)") do
		list[#list + 1] = { tonumber (sample), tonumber (value) }
	end
	print ("REFERENCE_POINTS: " .. addPoints (referenceControl, list))
	ARDOUR.LuaAPI.usleep (100000)
end

print ("POINTS: " .. addPoints (control, points))

local export = Session:simple_export ()
if not export:set_preset ("6d1f3c1e-6a53-4bd2-9a3e-2f5e8b0c7a11") then fail ("no export preset") end
export:set_folder (folder)
export:set_name ("export")
export:set_range (0, length)
if not export:run_export () then fail ("the export failed") end
print ("EXPORTED: " .. folder .. "/export.wav")

-- What the test needs is written: the session is not closed, which is where
-- Ardour 7.3 most often corrupts its heap.
os.exit (0)

-- Ardour at rest: a session on the dummy backend with PLEXA_INSTANCES MIDI
-- tracks that each hold Plexa in PLEXA_FORMAT ("LV2" or "VST3"; "none": the
-- tracks with no plug-in, Ardour's own cost of them),
-- the transport stopped, no notes, no editor. After PLEXA_SETTLE seconds for
-- everything to come to rest, the whole process's CPU time (every thread's,
-- in nanoseconds, from the kernel's scheduler statistics) is read over
-- PLEXA_SECONDS of wall time and printed as "CPU_NS: n" and "WALL_US: n".
-- Over the same time, how often the plug-in's own threads woke (went to
-- sleep and were woken again: their voluntary context switches), summed by
-- thread name, one line each: "WAKES: n name" for the framework's timer
-- thread ("JUCE Timer") and Plexa.lv2's message thread ("Plexa messages").
io.stdout:setvbuf ("no")

local format = os.getenv ("PLEXA_FORMAT")
local instances = tonumber (os.getenv ("PLEXA_INSTANCES") or "0")
local period = tonumber (os.getenv ("PLEXA_PERIOD") or "256")
local folder = os.getenv ("PLEXA_SESSION")
local settle = tonumber (os.getenv ("PLEXA_SETTLE") or "3")
local seconds = tonumber (os.getenv ("PLEXA_SECONDS") or "5")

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

if not create_session (folder, "idle", 48000) then
	print ("ENGINE: no session could be made")
	os.exit (3)
end

if instances > 0 then
	local info = ARDOUR.PluginInfo ()
	local plexa = format ~= "none"
	if plexa then
		local pluginType = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
		info = ARDOUR.LuaAPI.new_plugin_info ("Plexa", pluginType)
		if info:isnil () then fail ("Ardour does not find Plexa as " .. format) end
	end
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		false, info, nil, nil, instances, "Plexa", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:size () ~= instances then fail ("not every track was made") end
	for track in tracks:iter () do
		if plexa and track:nth_plugin (0):isnil () then fail ("a track has no Plexa") end
	end
end
if Session:transport_rolling () then fail ("the transport rolls") end
print ("TRACKS: " .. instances)

local stat = io.open ("/proc/self/stat")
local pid = stat:read ("*l"):match ("^(%d+)")
stat:close ()

-- Every thread's time on a CPU so far and how often it has slept, by
-- thread. A thread that ends while the session rests (Ardour ends a few of
-- its own) takes its time with it, so the threads there at the end are
-- counted, each from its own start figures (0 for one that began
-- meanwhile).
local function threadFigures ()
	local figures = {}
	local list = io.popen ("for t in /proc/" .. pid .. "/task/*; do echo \"${t##*/} $(cut -d' ' -f1 $t/schedstat 2>/dev/null) $(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' $t/status 2>/dev/null) $(cat $t/comm 2>/dev/null)\"; done")
	for line in list:lines () do
		local tid, ns, wakes, name = line:match ("^(%d+) (%d+) (%d+) (.*)$")
		if tid then figures[tid] = {ns = tonumber (ns), wakes = tonumber (wakes), name = name} end
	end
	list:close ()
	return figures
end

local watched = {["JUCE Timer"] = true, ["Plexa messages"] = true}

ARDOUR.LuaAPI.usleep (math.floor (settle * 1000000))
local start = threadFigures ()
local wallStart = ARDOUR.LuaAPI.monotonic_time ()
ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
local finish = threadFigures ()
local wallEnd = ARDOUR.LuaAPI.monotonic_time ()
local spent = 0
local wakes = {}
for tid, now in pairs (finish) do
	local before = start[tid] or {ns = 0, wakes = 0}
	spent = spent + now.ns - before.ns
	if watched[now.name] then
		wakes[now.name] = (wakes[now.name] or 0) + now.wakes - before.wakes
	end
end
print ("CPU_NS: " .. spent)
print ("WALL_US: " .. (wallEnd - wallStart))
for name, count in pairs (wakes) do
	print ("WAKES: " .. count .. " " .. name)
end
os.exit (0)

-- Whether Ardour's engine starts on the dummy backend here at all.
io.stdout:setvbuf ("no")
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then
	print ("no dummy backend")
	os.exit (3)
end
backend:set_device_name ("Silence")
if AudioEngine:start (false) ~= 0 then
	print ("the dummy backend does not start")
	os.exit (3)
end
AudioEngine:stop (false)
print ("STARTED")

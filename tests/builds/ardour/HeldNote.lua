ardour {
	["type"]    = "dsp",
	name        = "Plexa Test Held Note",
	category    = "Utility",
	license     = "MIT",
	author      = "Plexa",
	description = [[A4 from the first cycle the transport rolls in, held: the tests' instrument tracks need a note and a session made headless has no region to play one from.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local sent = false

function dsp_run (_, _, n_samples)
	if not sent and Session:transport_rolling () then
		midiout[1] = { time = 1, data = { 0x90, 69, 100 } }
		sent = true
	end
end

ardour {
	["type"]    = "dsp",
	name        = "Vaskel Test Signal",
	category    = "Utility",
	license     = "AGPL-3.0-or-later",
	author      = "Orlenta",
	description = [[The Vaskel tests' signal, sample for sample at the transport's position while it rolls, silence otherwise: a square wave and noise, every sample a multiple of 2^-17, which a 32-bit float holds exactly.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local length = 0

function dsp_init (rate)
	length = math.floor (rate * 2)
end

-- The value at frame n of channel c (0 or 1); the tests compute the same.
local function sample (n, c)
	local state = (n * 2654435761 + c * 40503 + 12345) % 4294967296
	state = (state * 1664525 + 1013904223) % 4294967296
	local noise = ((state >> 12) % 32768 - 16384) / 131072
	local square = ((n // (100 + 37 * c)) % 2 == 0) and 0.25 or -0.25
	return square + noise
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local start = Session:transport_sample ()

	for c = 1, 2 do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			local n = start + i - 1
			if rolling and n >= 0 and n < length then
				out[i] = sample (n, c - 1)
			else
				out[i] = 0
			end
		end
	end
end

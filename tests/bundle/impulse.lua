ardour { ["type"] = "dsp", name = "Rivulen Test Impulse", category = "Utility", license = "MIT",
         author = "Korvalis", description = "One unit impulse at sample 4800 of the transport, then silence" }

function dsp_ioconfig () return { { audio_in = 1, audio_out = 1 } } end

local at = 4800
local fired = false

function dsp_run (ins, outs, n_samples)
    local out = outs[1]:array ()
    for i = 1, n_samples do out[i] = 0 end
    if fired or not Session:transport_rolling () then return end
    local position = Session:transport_sample ()
    if position + n_samples > at then
        out[math.max (at - position, 0) + 1] = 1.0
        fired = true
    end
end

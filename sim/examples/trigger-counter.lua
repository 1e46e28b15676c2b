-- SPDX-License-Identifier: MIT
-- A counter clocked by a trigger line. Each pulse the module drives on `line`
-- (any line when not given) counts one; the count reads on `port` (an input of the
-- module), modulo 256. When it wraps to 0 the counter pulses its carry onto
-- `carryLine` into the module's trigger input, if given. The module's reset (*RST)
-- clears the count, as if the counter's clear were wired to it.
local port = settings.port or 4
local line = settings.line
local carryLine = settings.carryLine

local count = 0
set_input(port, count)

function on_trigger(driven, t_us)
  if line ~= nil and driven ~= line then return end
  count = (count + 1) & 0xFF
  set_input(port, count)
  if count == 0 and carryLine ~= nil then
    local taken = pulse_trigger_in(carryLine)
    log(string.format("carry at %d us (%s)", t_us, taken and "taken" or "not listened to"))
  end
end

function on_reset()
  count = 0
  set_input(port, count)
end

-- SPDX-License-Identifier: MIT
-- A strobed device. A rising edge of the strobe bit on the strobe port (an output
-- of the module) latches the byte on the request port (another output) as a
-- request; `delayMs` later the device answers on the answer port (an input). Until
-- then the answer port reads `busy`. The answer is `answers[request]` (keys are the
-- request in decimal, as JSON has them) or else the request's complement.
local strobePort = settings.strobePort or 1
local strobeBit = settings.strobeBit or 0
local requestPort = settings.requestPort or 0
local answerPort = settings.answerPort or 3
local delayMs = settings.delayMs or 2
local busy = settings.busy or 0
local answers = settings.answers or {}

local strobeHigh = false
local answer = busy   -- the answer once ready
local readyAt = 0     -- microseconds

function on_output(port, byte, t_us)
  if port ~= strobePort then return end
  local high = byte ~= nil and byte & (1 << strobeBit) ~= 0
  if high and not strobeHigh then
    local request = output(requestPort) or 0
    answer = answers[tostring(request)] or (~request & 0xFF)
    readyAt = t_us + math.floor(delayMs * 1000)
    log(string.format("request 0x%02X at %d us, answer 0x%02X from %d us", request, t_us, answer, readyAt))
  end
  strobeHigh = high
end

function input(port, t_us)
  if port ~= answerPort then return nil end  -- the other ports keep their wiring
  if t_us < readyAt then return busy end
  return answer
end

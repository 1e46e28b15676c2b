-- SPDX-License-Identifier: MIT
-- A relay board. Each bit of the coil port (an output of the module) drives a
-- relay; the relay's contact reads back on the same bit of the contact port (an
-- input) `delayMs` later, bouncing `bounces` times (open and closed again, each
-- `bounceMs` long) before it settles. A coil port turned to an input drives no coil.
local coilPort = settings.coilPort or 0
local contactPort = settings.contactPort or 2
local delayMs = settings.delayMs or 5
local bounces = settings.bounces or 3
local bounceMs = settings.bounceMs or 0.2

local coils = 0      -- the coil byte last driven
local contacts = 0   -- the contacts as they read now
local moves = {}     -- per bit: which change of the coil its pending contact moves belong to
for bit = 0, 7 do moves[bit] = 0 end

set_input(contactPort, contacts)

local function setContact(bit, closed)
  local mask = 1 << bit
  contacts = closed and (contacts | mask) or (contacts & ~mask)
  set_input(contactPort, contacts)
end

function on_output(port, byte, t_us)
  if port ~= coilPort then return end
  byte = byte or 0
  local changed = byte ~ coils
  coils = byte
  for bit = 0, 7 do
    if changed & (1 << bit) ~= 0 then
      local energised = byte & (1 << bit) ~= 0
      moves[bit] = moves[bit] + 1
      local move = moves[bit]
      -- Even steps touch the new position, odd steps bounce back; the last settles.
      for step = 0, 2 * bounces do
        local settled = step == 2 * bounces
        after(delayMs + step * bounceMs, function()
          if moves[bit] ~= move then return end  -- the coil changed again meanwhile
          setContact(bit, (step % 2 == 0) == energised)
          if settled then
            log(string.format("relay %d %s at %d us", bit, energised and "closed" or "open", now_us()))
          end
        end)
      end
    end
  end
end

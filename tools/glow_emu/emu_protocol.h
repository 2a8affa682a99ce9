// SPDX-License-Identifier: MIT
// The emulated LED controller's side of the register-write protocol:
// decoding datagrams, the register state, and the replies.
#pragma once

#include "packet.h"

#include <cstddef>
#include <cstdint>

inline constexpr int emu_led_count = 3;

struct emu_controller {
	uint16_t registers[packet_first_register + packet_channels * emu_led_count]; // 4..12 used
	uint16_t sequence;                    // handed out in the next reply; a write must carry it
	uint16_t written_with[emu_led_count]; // the sequence of the write that set each LED
	bool written[emu_led_count];          // whether any write has set it
};

struct emu_datagram {
	bool is_sync; // sequence 0xFFFF: asks for the current sequence
	uint16_t sequence;
	int led;
	uint16_t values[packet_channels]; // red, green, blue
};

// Decodes a received datagram. On a malformed one returns false with a
// one-line reason (no newline) in why.
bool decode_datagram(const uint8_t *bytes, size_t length, emu_datagram *datagram, char *why, size_t why_size);

// Applies a write carrying the sequence last handed out, and advances it; false for a stale one.
bool apply_write(emu_controller *controller, const emu_datagram *datagram);

// Builds the reply to a sync for led in reply (44 bytes or more): the current sequence and the
// LED's values. Returns 44.
int build_reply(const emu_controller *controller, int led, uint8_t *reply);

// The value keyword that selects pattern ("on", "slow", ...), "custom" if none.
const char *keyword_name(uint16_t pattern);

// One line (no newline): the LED, each channel's keyword and value, and "(write 0x0001)" or
// "(never written)".
void describe_led(const emu_controller *controller, int led, char *line, size_t size);

// The value of channel (0 red, 1 green, 2 blue) of led.
uint16_t channel_value(const emu_controller *controller, int led, int channel);

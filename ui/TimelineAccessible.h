// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a screen reader is told about the timeline: a chart named "Timeline" whose
// description reads the cursor line, the row chosen and what the decoders read under
// cursor A (kept current by the view), and which takes the keyboard.
void installTimelineAccessibility();

// ChannelLimit.h - the most channels a windowed program acquires and draws.
// The dialog has that many scan selectors (m_cbChannel1 to m_cbChannel3 in
// AcquisitionDialog.h), the scan lists hold that many entries, and the plot
// keeps a colour for that many traces; each of them is sized from this one
// number. A program of four channels raises it and adds the fourth selector
// member (DEVELOPERS.md, "Adding a program").
#pragma once

#include <cstddef>

constexpr std::size_t kMaxChannels = 3;

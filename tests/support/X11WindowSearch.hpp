#pragma once

#include <functional>
#include <string>

struct _XDisplay;

namespace quarn::testing {

// The windows of an X screen as a user sees them. Windows may vanish meanwhile: a test that
// reads another program's windows sets an X error handler that lets that pass.

// The title a window manager shows (_NET_WM_NAME in UTF-8); empty when there is none.
std::string windowTitle(_XDisplay* x, unsigned long window);

// Whether the window is mapped and all its ancestors are.
bool windowViewable(_XDisplay* x, unsigned long window);

// The first window of the screen's tree, depth first from the root, for which `accept` holds;
// 0 when there is none.
unsigned long findWindow(_XDisplay* x, const std::function<bool(unsigned long)>& accept);

}  // namespace quarn::testing

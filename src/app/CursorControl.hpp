#pragma once

// Hides and shows the cursor for phone control, remembering whether this application hid it.
// Main thread only.
namespace quarn::CursorControl {

// Once per process, first asks the desktop to keep a background application's hidden cursor
// hidden; then hides the cursor unless this application already did.
void hide();

// Shows the cursor if this application hid it; otherwise nothing.
void show();

// Whether the cursor is hidden by this application now.
bool hidden();

}  // namespace quarn::CursorControl

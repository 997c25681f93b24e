#pragma once
// Registers the clipboard format for icons with the picture registry (part
// of StartComponents).
void RegisterIconClipboardFormat();

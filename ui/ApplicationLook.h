#pragma once
// How every window of the program looks, set once on the application object
// before the first window: Qt's own texts in Chinese, the Fusion style, the
// classic button face the skinned buttons were drawn for, the 宋体 font.
// app/main.cpp sets it; a benchmark that measures windows sets the same.

void SetUpApplicationLook();

#pragma once
// The two roads show each other's first windows (the start screen opens the
// operator login; the login's cancel shows the start screen again) without
// depending on each other: app/main.cpp registers both.

#include <functional>

void RegisterStartScreen(std::function<void()> show);
void RegisterOperatorLogin(std::function<void()> show);
void ShowStartScreen();
void ShowOperatorLogin();

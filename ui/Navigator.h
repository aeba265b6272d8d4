#pragma once
// The two roads show each other's first windows (the start screen opens the
// operator login; the login's cancel shows the start screen again) without
// depending on each other: app/main.cpp registers both.

#include <functional>

void RegisterStartScreen(std::function<void()> show);
void RegisterOperatorLogin(std::function<void()> show);
void ShowStartScreen();
void ShowOperatorLogin();

// The environment variable and value with which the back office's desktop
// entry starts the program: `env CORVAN_START=backoffice corvan`.
inline constexpr const char *kStartVariable = "CORVAN_START";
inline constexpr const char *kStartBackOffice = "backoffice";

// The first window of a run: the operator login when the program was started
// for the back office, else the start screen. The variable is removed first,
// so that a program started again from this one (the back office's re-login)
// opens on the start screen.
void ShowFirstWindow();

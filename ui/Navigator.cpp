/*
 * Keeps one callback for each of two windows in function-local statics, which the Register
 * functions replace and the Show functions run. Showing a window that has no callback does
 * nothing, so registration must come before ShowFirstWindow.
 */
#include "ui/Navigator.h"

#include <QByteArray>
#include <QtGlobal>

#include <utility>

namespace {

std::function<void()> &startScreen()
{
    static std::function<void()> show;
    return show;
}

std::function<void()> &operatorLogin()
{
    static std::function<void()> show;
    return show;
}

} // namespace

void RegisterStartScreen(std::function<void()> show)
{
    startScreen() = std::move(show);
}

void RegisterOperatorLogin(std::function<void()> show)
{
    operatorLogin() = std::move(show);
}

void ShowStartScreen()
{
    // Copy first: the screen being shown may register itself again.
    if (const std::function<void()> show = startScreen())
        show();
}

void ShowOperatorLogin()
{
    if (const std::function<void()> show = operatorLogin())
        show();
}

void ShowFirstWindow()
{
    // An unset variable reads as an empty array, which differs from "backoffice".
    const bool backOffice = qgetenv(kStartVariable) == QByteArray(kStartBackOffice);
    qunsetenv(kStartVariable);
    if (backOffice)
        ShowOperatorLogin();
    else
        ShowStartScreen();
}

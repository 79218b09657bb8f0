// The wide-character curses interface, for the terminal front end's .cpp
// files only: it defines macros (OK, ERR, KEY_*) that no header may leak.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
// Functions instead of the pseudo-function macros (erase, clear, move...),
// which would rewrite standard-library member calls of the same names.
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS 1
#endif

#if __has_include(<ncursesw/ncurses.h>)
#include <ncursesw/ncurses.h>
#else
#include <ncurses.h>
#endif

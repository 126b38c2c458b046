// Screen-geometry answers of the kernel; 0 everywhere without a display.
#ifndef ZORVIK_FOUNDATION_SCREENS_H_
#define ZORVIK_FOUNDATION_SCREENS_H_

unsigned GetScreenWidth();
unsigned GetScreenHeight();
// Position of the main screen in the screen list, 0 when not found.
unsigned GetPrimaryScreenPos();
// All four 0 for an index outside the list; else the main screen's frame.
void GetScreenPos(int index, int& x, int& y, int& width, int& height);

#endif  // ZORVIK_FOUNDATION_SCREENS_H_

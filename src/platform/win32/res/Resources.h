// Identifiers of the program's resources, shared by liaison.rc and the code.
#pragma once

// The program's icon (hammer and spanner): 16, 24, 32, 48 and 256 pixels
// square, 32 bits a pixel (make_icon.py draws it).
#define LIAISON_ICON 1

/*
 * Holds the one definition of the console's shared screen size.
 */
#include "console/ConsoleServices.h"

// Being a static object, it reads as all zeros until the display set-up writes it.
bzScreenSize bzgScreenSize;

// Prints the settings file path of this executable, for the tests of the path rule.
#include <iostream>

#include "settings/profilefile.h"

int main() {
    std::cout << vycisti::settingsFilePath().string() << '\n';
    return 0;
}

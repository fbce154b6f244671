// The program's reading of outside Turtle, for scripts/fuzz.sh to hold
// against Debian's serd on the same bytes:
//
//   TurtleReading FILE BASE
//
// prints the text as the program hands it on (Turtle::write of what it
// read, relative IRIs resolved against BASE) and exits 0, or prints why it
// is refused to the standard error and exits 1.
#include "hosting/TurtleReader.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: TurtleReading FILE BASE\n";
        return 2;
    }

    std::ifstream file (argv[1], std::ios::binary);
    const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    // The limits a bundle's manifest is read within.
    std::string error;
    const auto document = Turtle::read (text, {4 * 1024 * 1024, 16, 2000000, 32 * 1024 * 1024}, {}, error, argv[2]);

    if (! document.has_value())
    {
        std::cerr << "refused: " << error << "\n";
        return 1;
    }

    std::cout << Turtle::write (*document);
    return 0;
}

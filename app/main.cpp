/*
 * Picks console or window mode from the arguments and passes either mode's exit code through
 * EndOfProgram, which may end the process itself; a standard exception gives 1.
 */
#include <exception>
#include <iostream>

#include "app/Startup.h"
#include "console/Console.h"

int main(int argc, char** argv) {
    try {
        if (kolebnik::console::IsConsoleCommand(argc, argv)) {
            return kolebnik::app::EndOfProgram(
                kolebnik::console::RunConsole(argc, argv, std::cout, std::cerr));
        }
        return kolebnik::app::EndOfProgram(kolebnik::app::Run(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "kolebnik: " << error.what() << '\n';
        return 1;
    }
}

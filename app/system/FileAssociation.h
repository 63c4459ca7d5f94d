// File-type association: the program registered as the opener of a file extension.
#pragma once

#include <string>

// Makes ProgramPath the user's default application for the MIME type of Extension (with or without
// its dot): the program's desktop entry lists the type and starts the program with the chosen file;
// TypeName becomes the entry's comment and Description its name. False for an empty or unknown
// extension. Raises the atomic writer's errors when a file cannot be written.
bool RegisterFileType(const std::string& Extension, const std::string& TypeName, const std::string& Description,
                      const std::string& ProgramPath, const std::string& Argument, int IconIndex);

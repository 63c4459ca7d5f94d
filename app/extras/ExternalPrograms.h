// Handing files to other programs: the argument vector of an external application, and the
// lossless rotation of a JPEG file by its EXIF orientation through jpegtran.
#pragma once

#include <string>
#include <vector>

// The arguments an external application gets for the file at Path: the parameter template split
// into words once, the first "%1" replaced inside its word by the path, nothing split again (a
// path with blanks or shell characters stays one argument). An empty Path (no file on disk) gives
// no arguments at all.
std::vector<std::string> ExternalApplicationArguments(const std::string& Template, const std::string& Path);

// The jpegtran options that turn a picture of this EXIF orientation upright; empty for 1 (already
// upright) and for values outside 2..8.
std::vector<std::string> JpegtranTransform(int Orientation);
// The whole argument vector for one file: no segment copied (the file keeps its own), edge blocks
// that cannot be turned trimmed, the transform, and the file (an absolute path, so it can never
// read as an option). The result goes to the standard output.
std::vector<std::string> JpegtranArguments(int Orientation, const std::string& Path);

// The orientation value of a JPEG file's IFD0; 0 when it has none.
int JpegFileOrientation(const std::string& Path);

enum TLosslessOutcome {
    loRotated,      // turned with the embedded thumbnail of every EXIF segment (one that cannot be
                    // turned whole is dropped), orientation set to 1, the stored size the turned
                    // picture's, every other byte of its segments kept, written back
    loUpright,      // orientation 1 or none: the file is not touched
    loNotJpeg,      // not a readable JPEG file
    loToolFailed,   // jpegtran did not start or failed, or its answer is not the whole picture
                    // turned: the file is not touched
    loWriteFailed,  // the result could not be written, or the file changed on disk since it was
                    // read (jpegtran reads it anew): the file is as it was, or as another program
                    // made it
};

struct TLosslessResult {
    TLosslessOutcome Outcome = loNotJpeg;
    int Orientation = 0;
    std::vector<std::string> Arguments;  // what jpegtran was started with
    int ExitCode = -1;
    std::string Detail;  // why it failed
};

// Turns the JPEG file at Path upright by its orientation value with the jpegtran program Tool
// (its full path) without re-encoding the pixels, then writes it back through the atomic writer.
// Each distinct embedded thumbnail is turned once, whole: losslessly where its sides are whole
// blocks for the turn, otherwise decoded and encoded anew.
TLosslessResult RotateJpegLosslessly(const std::string& Path, const std::string& Tool);

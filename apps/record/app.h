// The recorder as a program: command line in, exit status out.
#pragma once

namespace sparkshow::record {

int record_main(int argc, const char* const* argv);

}  // namespace sparkshow::record

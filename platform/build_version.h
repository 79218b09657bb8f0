// The build's version: VERSION and the commit it was built from, e.g.
// "4.2.0+g1a2b3c4", with "+dirty" when the tree differed from the commit.
// It tells builds apart where the caption's "Version 4.2" cannot.
#pragma once

const char* BuildVersion();

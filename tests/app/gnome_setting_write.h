#pragma once
// Sets a string key of an installed GSettings schema in this process (tests
// run with the in-memory backend). Apart from Qt headers: glib uses "signals".
bool setGnomeString(const char* schema, const char* key, const char* value);

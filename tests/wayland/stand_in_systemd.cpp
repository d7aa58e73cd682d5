// A library that the loader takes for libsystemd (its file is named so) but
// that holds none of its functions: what a GNOME session with a broken or
// foreign libsystemd offers the Linux program.
extern "C" int liaison_stand_in_systemd() {
  return 0;
}

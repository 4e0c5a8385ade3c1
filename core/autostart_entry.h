#pragma once
// The login start of the program: the desktop entry
// "$XDG_CONFIG_HOME/autostart/tellurivane.desktop" that desktops read at
// login. Written whole into a new file that then replaces the old one, so a
// reader never sees half a file and a link planted at that name is replaced,
// never followed.
#include <string>

class AutostartEntry {
public:
    static constexpr const char* kFileName = "tellurivane.desktop";
    /// What the login start passes to the program.
    static constexpr const char* kStartOption = "--minimized";

    /// The entry in the user's autostart directory.
    AutostartEntry();
    /// The entry at another path (tests).
    explicit AutostartEntry(std::string path);

    const std::string& path() const { return path_; }

    /// Something (even a dangling link) stands at the entry's path.
    bool exists() const;

    /// Writes the entry that starts program (an absolute path), creating the
    /// directory when missing. False with error set when it could not.
    bool write(const std::string& program, std::string& error) const;

    /// Removes the entry; a missing one is no error. Never touches what a
    /// link there points to.
    bool remove(std::string& error) const;

    /// The entry's text for a program path; empty when the path cannot be
    /// written in an Exec line (not absolute, or holding a control character).
    static std::string text(const std::string& program);

    /// One Exec argument, quoted and escaped as desktop entries need it
    /// (including the escaping of the value itself).
    static std::string execArgument(const std::string& arg);

private:
    std::string path_;
};

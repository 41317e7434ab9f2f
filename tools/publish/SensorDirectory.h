// The sensors one publisher serves, by the id that names them in their topics.
#ifndef PUBLISH_SENSOR_DIRECTORY_H
#define PUBLISH_SENSOR_DIRECTORY_H

#include <functional>
#include <map>
#include <mutex>
#include <string>

class CSensorPublisher;

// Thread safety: every operation from any thread.
class CSensorDirectory
{
public:
    // Gives session (not owned; it stays listed until Remove) the id wanted, made a valid
    // topic level; when another session has it already, the id followed by "_" and the
    // address. Returns the id given.
    std::string Claim(CSensorPublisher* session, const std::string& wanted, const std::string& address);
    void Remove(CSensorPublisher* session);
    // Runs task with the session of that id while it stays listed; false when none has it.
    bool With(const std::string& id, const std::function<void(CSensorPublisher&)>& task);
    // Runs task with every listed session, one after another.
    void ForEach(const std::function<void(CSensorPublisher&)>& task);

private:
    // Held while a task runs, so that a session is not removed (and destroyed) under it.
    std::recursive_mutex m_mutex; // guards m_sessions
    std::map<std::string, CSensorPublisher*> m_sessions;
};

#endif

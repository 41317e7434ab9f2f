/*
 * Maps topic ids to session pointers under one recursive lock that stays held while a task runs,
 * so Remove waits for a task on another thread before it lets a session go.
 */
#include "tools/publish/SensorDirectory.h"

#include "tools/publish/PublishMessages.h"

std::string CSensorDirectory::Claim(CSensorPublisher* session, const std::string& wanted, const std::string& address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Ids are compared after TopicLevel, since different wishes can become the same level. Three
    // sessions wanting "S1" at address "a" get "S1", "S1_a" and "S1_a_2"; a session asking again
    // keeps its id.
    std::string id = TopicLevel(wanted);
    if (m_sessions.count(id) && m_sessions[id] != session)
        id = TopicLevel(wanted + "_" + address);
    for (unsigned int n = 2; m_sessions.count(id) && m_sessions[id] != session; ++n)
        id = TopicLevel(wanted + "_" + address + "_" + std::to_string(n));
    m_sessions[id] = session;
    return id;
}

void CSensorDirectory::Remove(CSensorPublisher* session)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->second == session ? m_sessions.erase(it) : std::next(it);
}

bool CSensorDirectory::With(const std::string& id, const std::function<void(CSensorPublisher&)>& task)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return false;
    task(*it->second);
    return true;
}

void CSensorDirectory::ForEach(const std::function<void(CSensorPublisher&)>& task)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A task must not call Remove on its session here: erasing the current entry would invalidate
    // the loop's iterator.
    for (const auto& entry : m_sessions)
        task(*entry.second);
}

/*
 * Moves one message's items across the JNI boundary as a byte block with a table beside it.
 * Towards Java, BulkOut collects texts whose indices go into the block, then copies both into Java
 * arrays. From Java, BulkIn copies the block out of entry 0 when constructed, reads it forward
 * with one cursor and fetches table entries by index on request. Check ok() before reading.
 */
#include "detail/BulkForm.h"

#include "detail/JavaText.h"
#include "detail/JniSupport.h"

namespace secs_jni {

std::uint32_t BulkOut::string(const std::string& utf8, const void* key)
{
    // The match is on the address in key, not on the text, so the first text entered under a key
    // stands for it. Keys k, null, k in turn give 0, 1, 0.
    if (key) {
        auto found = m_keys.find(key);
        if (found != m_keys.end())
            return found->second;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(m_strings.size());
    m_strings.push_back(utf8);
    if (key)
        m_keys.emplace(key, index);
    return index;
}

jbyteArray BulkOut::javaBytes(JNIEnv* env) const
{
    const jsize size = static_cast<jsize>(m_bytes.size());
    jbyteArray array = env->NewByteArray(size);
    if (failed(env))
        return nullptr;
    env->SetByteArrayRegion(array, 0, size, reinterpret_cast<const jbyte*>(m_bytes.data()));
    return failed(env) ? nullptr : array;
}

// Each string's local reference is released once it is in the array.
jobjectArray BulkOut::javaStrings(JNIEnv* env, jclass stringClass) const
{
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(m_strings.size()), stringClass, nullptr);
    if (failed(env))
        return nullptr;
    for (std::size_t i = 0; i < m_strings.size(); ++i) {
        jstring text = utf8String(env, m_strings[i]);
        if (!text)
            return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
        env->DeleteLocalRef(text);
        if (failed(env))
            return nullptr;
    }
    return array;
}

BulkIn::BulkIn(JNIEnv* env, jobjectArray objects, jclass stringClass)
    : m_env(env), m_objects(objects), m_stringClass(stringClass)
{
    // For an empty array Java throws here; failed() clears that and m_ok stays false.
    jobject first = env->GetObjectArrayElement(objects, 0);
    if (failed(env) || !first)
        return;
    jbyteArray block = static_cast<jbyteArray>(first);
    m_bytes.resize(static_cast<std::size_t>(env->GetArrayLength(block)));
    env->GetByteArrayRegion(block, 0, static_cast<jsize>(m_bytes.size()),
                            reinterpret_cast<jbyte*>(m_bytes.data()));
    env->DeleteLocalRef(first);
    m_ok = !failed(env);
}

bool BulkIn::u8(unsigned& value)
{
    const unsigned char* at = bytes(1);
    if (!at)
        return false;
    value = *at;
    return true;
}

const unsigned char* BulkIn::bytes(std::size_t n)
{
    // m_at never passes the size, so this subtraction cannot wrap, while m_at + n could. With 10
    // bytes and m_at 8, n = 3 is refused and the cursor stays put.
    if (n > m_bytes.size() - m_at)
        return nullptr;
    const unsigned char* at = m_bytes.data() + m_at;
    m_at += n;
    return at;
}

jobject BulkIn::object(std::uint32_t index)
{
    // kBulkNone ends here too, being above any Java array length.
    if (index == 0 || index >= static_cast<std::uint32_t>(m_env->GetArrayLength(m_objects)))
        return nullptr;
    jobject entry = m_env->GetObjectArrayElement(m_objects, static_cast<jsize>(index));
    return failed(m_env) ? nullptr : entry;
}

bool BulkIn::string(std::uint32_t index, std::string& utf8)
{
    jobject entry = object(index);
    if (!entry)
        return false;
    if (!m_env->IsInstanceOf(entry, m_stringClass)) {
        m_env->DeleteLocalRef(entry);
        return false;
    }
    const bool ok = utf8Bytes(m_env, static_cast<jstring>(entry), utf8);
    m_env->DeleteLocalRef(entry);
    return ok;
}

BulkName* BulkIn::name(std::uint32_t index)
{
    // The returned pointer survives later insertions, because unordered_map does not move its
    // elements on a rehash. A failed conversion is not remembered.
    auto found = m_names.find(index);
    if (found != m_names.end())
        return &found->second;
    BulkName name;
    if (!string(index, name.text))
        return nullptr;
    return &m_names.emplace(index, name).first->second;
}

}  // namespace secs_jni

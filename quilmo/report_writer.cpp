/*
 * Gathers report text in the writer's buffer and hands it to the sink whenever it fills; a last
 * write_out sends the rest.
 */
#include "report_writer.hpp"

#include <cstring>

namespace quilmo {

void write_out(ReportWriter &writer) {
    if (writer.used != 0 && !writer.failed && !writer.sink.write(writer.sink.context, writer.buffer, writer.used))
        writer.failed = true;
    // Emptied after a failure too, or append would find no room and loop forever.
    writer.used = 0;
}

void append(ReportWriter &writer, const char *bytes, std::size_t size) {
    while (size != 0) {
        std::size_t room = report_buffer_size - writer.used;
        // 0 when report_value left the buffer exactly full; the write below then makes room.
        std::size_t part = size < room ? size : room;
        std::memcpy(writer.buffer + writer.used, bytes, part);
        writer.used += part;
        bytes += part;
        size -= part;
        if (writer.used == report_buffer_size)
            write_out(writer);
    }
}

} // namespace quilmo

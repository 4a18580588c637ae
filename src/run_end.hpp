#pragma once

// What ended a run that did not list every prime, each with its own message.
enum class stop {
    none,
    output_is_result_file,
    input_is_result_file,
    bad_reply,
    file_held,
    file_is_socket,
    file_not_created,
    file_not_opened,
    file_not_written,
    file_replaced,
    file_changed,
    standard_output,
    interrupted,
};

// How a run, or a step of it, ended: well, or what stopped it and the system's reason.
struct [[nodiscard]] run_end {
    stop why = stop::none;
    int error = 0;
    // Where the file could not be cut back to its whole lines after a failed write, why.
    int cut_error = 0;

    [[nodiscard]] bool stopped() const
    {
        return why != stop::none;
    }
};

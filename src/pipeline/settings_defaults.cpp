#include "pipeline/settings_defaults.h"

#include <stdexcept>

#include "pipeline/run_constants.h"

namespace quorvane::pipeline {

void write_settings_defaults(runtime::SettingsStore& DEC_m_settings_dict,
                             runtime::SettingsStore& DEC_m_video_streaming_request_dict,
                             const std::string& cpu_serial_number_str,
                             const std::vector<std::uint8_t>& device_key, const Secrets& secrets) {
  if (device_key.size() != static_cast<std::size_t>(g_keybytes_len_in_bytes))
    throw std::invalid_argument("the device key has " + std::to_string(device_key.size()) +
                                " bytes, not " + std::to_string(g_keybytes_len_in_bytes));
  using runtime::Value;
  auto& s = DEC_m_settings_dict;
  auto get_int = [&](const char* key) { return s.get_int(key); };

  // Identity and keys.
  s.set("tzgal", 1);
  s.set("maezi", 2);
  s.set("khszj", 1);
  s.set("bpgjq", cpu_serial_number_str);
  s.set("utzjh", Value::binary(device_key));
  s.set("vldbd", g_keybytes_len_in_bytes);
  s.set("yfpoj", "HTD555");
  s.set("mlydq", false);
  s.set("smdfw", nullptr);

  // Cameras, recognition and pins.
  s.set("cam_setup", "MONO_PICAM");
  s.set("abiud", "USB");
  s.set("ncpvz", "PICAM");
  s.set("bjely", 95);
  s.set("kjidj", "");
  s.set("jaksz", 19);
  s.set("oxncd", 26);
  s.set("yrvpq", "");
  s.set("tsmlc", "");
  s.set("ibmmh", nullptr);
  s.set("eskjb", "");
  s.set("uqgxo", false);

  DEC_m_video_streaming_request_dict.set("boagr", secrets.default_requester_address);
  DEC_m_video_streaming_request_dict.set("wdolf", secrets.default_requester_code);

  s.set("fbstq", false);
  s.set("kceax", false);
  s.set("mekcn", true);
  s.set("urdpn", 6);
  s.set("xlsit", 4);

  // Drawing switches.
  s.set("ionlb", true);
  s.set("yjaet", true);
  s.set("ooajy", true);
  s.set("hxdwp", true);
  s.set("iecuo", true);
  s.set("ehegh", false);
  s.set("zuvmo", true);
  s.set("zabop", false);
  s.set("igplx", true);

  // Face box size limits; the largest box is as wide as the frame is high.
  s.set("hupjh", 48);
  s.set("zauze", g_full_size_image_height_mono);
  s.set("apxcn", 48);
  s.set("ylmet", g_full_size_image_height_mono);
  s.set("buorw", 48);
  s.set("mwnlx", g_full_size_image_height_stereo);
  s.set("buwim", 48);
  s.set("ydvzy", g_full_size_image_height_stereo);
  s.set("ojsox", 48);
  s.set("dxhrv", g_full_size_image_height_stereo);
  s.set("ialai", 48);
  s.set("whvmd", g_full_size_image_height_stereo);

  // Window inside which a face box must lie; a stereo window is one half frame.
  s.set("uhfmu", 3);
  s.set("koccr", g_full_size_image_width_mono - get_int("uhfmu"));
  s.set("fkwpf", 3);
  s.set("imiqk", g_full_size_image_height_mono - get_int("fkwpf"));
  s.set("rarxd", 3);
  s.set("cjmeu", g_full_size_image_width_stereo / 2 - get_int("rarxd"));
  s.set("plnck", 3);
  s.set("defhb", g_full_size_image_height_stereo - get_int("plnck"));
  s.set("yqxwo", get_int("rarxd"));
  s.set("juuav", get_int("cjmeu"));
  s.set("gnxbk", get_int("plnck"));
  s.set("yrepj", get_int("defhb"));

  // Stereo tests, services and zoom.
  s.set("wmigv", 50.0);
  s.set("cajex", 50.0);
  s.set("udgwq", 20.0);
  s.set("sifbe", 60.0);
  s.set("wnsqw", false);
  s.set("mtmvo", 9990);
  s.set("coqen", "");
  s.set("qcviq", true);
  s.set("fnqvm", 5);
  s.set("ovojl", 1.0);
  s.set("bwnbl", 1.0);
}

}  // namespace quorvane::pipeline

# Sourced by the demo and the idle benchmark: writes the loopback web
# server's configuration, everything (pid, logs, temporaries) under one run
# folder.
#   write_nginx_conf <run folder> <served folder> <port> [http lines] [server lines]
write_nginx_conf() {
  local run=$1 served=$2 port=$3 http_extra=${4:-} server_extra=${5:-} user=""
  [ "$(id -u)" = 0 ] && user="user $(id -un);"
  cat > "$run/nginx.conf" <<EOF
$user
daemon off;
worker_processes 1;
pid $run/nginx.pid;
error_log $run/nginx-error.log;
events { worker_connections 64; }
http {
  access_log $run/nginx-access.log;
  client_body_temp_path $run/tmp/body;
  proxy_temp_path $run/tmp/proxy;
  fastcgi_temp_path $run/tmp/fastcgi;
  uwsgi_temp_path $run/tmp/uwsgi;
  scgi_temp_path $run/tmp/scgi;
  types { text/html html; text/plain txt ini; application/zip zip; application/x-7z-compressed 7z; }
  default_type application/octet-stream;
${http_extra:+$http_extra
}  server {
    listen 127.0.0.1:$port;
    root $served;
    location /report/ { return 204; }
${server_extra:+$server_extra
}  }
}
EOF
}
